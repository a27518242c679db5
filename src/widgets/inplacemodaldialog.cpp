#include "widgets/inplacemodaldialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWindow>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:  // from the window manager (spontaneous)
        return true;
    default:
        return false;
    }
}

// Holds back the user's input to the windows that the dialog's modality blocks.
class HoldOtherWindows : public QObject {
public:
    explicit HoldOtherWindows(QDialog *dialog) : m_dialog(dialog) {}

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (!event->spontaneous() || !isUserInput(event->type()) || !m_dialog)
            return false;
        if (!blocked(receiver))
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_dialog->raise();
            m_dialog->activateWindow();
        }
        return true;
    }

private:
    bool blocked(QObject *receiver) const
    {
        if (auto *widget = qobject_cast<QWidget *>(receiver))
            return blockedWidget(widget->window());
        if (auto *window = qobject_cast<QWindow *>(receiver)) {
            QWindow *own = m_dialog->windowHandle();
            if (!own || window == own || own->isAncestorOf(window, QWindow::IncludeTransients))
                return false;
            const Qt::WindowType type = window->type();
            if (type == Qt::Popup || type == Qt::ToolTip || window->modality() != Qt::NonModal)
                return false;
            // A window of a widget is judged by its widget.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->windowHandle() == window)
                    return blockedWidget(top);
            return true;
        }
        return false;
    }

    bool blockedWidget(QWidget *top) const
    {
        if (top == m_dialog || m_dialog->isAncestorOf(top))
            return false;
        const Qt::WindowType type = top->windowType();
        return !(type == Qt::Popup || type == Qt::ToolTip || (top->isModal() && top->isVisible()));
    }

    QPointer<QDialog> m_dialog;
};

}

int execInPlace(QDialog *dialog)
{
    if (!dialog->isVisible())
        return dialog->exec();
    HoldOtherWindows hold(dialog);
    qApp->installEventFilter(&hold);
    // exec() on a dialog on screen runs its loop where it is: shown already, it is not
    // shown again.
    const int result = dialog->exec();
    qApp->removeEventFilter(&hold);
    return result;
}

int runInPlace(QDialog *dialog, QEventLoop &loop)
{
    QPointer<QDialog> guarded(dialog);
    HoldOtherWindows hold(dialog);
    qApp->installEventFilter(&hold);
    // Modal while it runs, as exec() makes a dialog on screen: set once it is shown, the
    // flag does not make the window system take it for a new window.
    const bool wasModal = dialog->testAttribute(Qt::WA_ShowModal);
    dialog->setAttribute(Qt::WA_ShowModal, true);
    const int result = loop.exec(QEventLoop::DialogExec);
    if (guarded)
        guarded->setAttribute(Qt::WA_ShowModal, wasModal);
    qApp->removeEventFilter(&hold);
    return result;
}
