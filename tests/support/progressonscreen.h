#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <QWidget>

// The progress dialog on the screen now, if one is.
inline QProgressDialog *shownProgressDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Whether the screen holds `widget` as it would paint itself now. The screen is read
// from the window's backing store as last flushed (what the offscreen platform's window
// grab returns); QWidget::grab() paints afresh and would show the new state anyway. The
// window paints the widget's rectangle: the widget alone would lack what shows through
// its edges (the rounded corners of a bar) from the window's background.
inline bool screenShows(QWidget *widget)
{
    QWidget *window = widget->window();
    const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
    const QPoint at = widget->mapTo(window, QPoint());
    const QImage fresh = window->grab(QRect(at, widget->size())).toImage();
    const qreal ratio = window->devicePixelRatioF();
    const QRect where(at * ratio, fresh.size());
    if (fresh.isNull() || !screen.rect().contains(where))
        return false;
    return screen.copy(where) == fresh.convertToFormat(screen.format());
}

// Watches the progress dialogs while work runs on the GUI thread: every 20 ms, which
// comes only when the work lets events run, it notes each label the dialog shows and
// when the screen first held the dialog as it stands (label, bar and button; a busy bar
// is not compared, its animation differs from one painting to the next).
class ProgressOnScreen : public QObject {
public:
    struct Label {
        QString text;
        qint64 firstSeenMs = -1;
        qint64 lastSeenMs = -1;
        qint64 paintedMs = -1;  // -1: the screen never held it
    };

    ProgressOnScreen()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(20);
    }

    QList<Label> labels;

    // The first label that stood at least `withinMs` without the screen holding the
    // dialog that long after it came, described; empty when every one was painted in time.
    QString late(int withinMs) const
    {
        for (const Label &l : labels) {
            const bool painted = l.paintedMs >= 0 && l.paintedMs - l.firstSeenMs <= withinMs;
            if (!painted && (l.paintedMs >= 0 || l.lastSeenMs - l.firstSeenMs >= withinMs))
                return QStringLiteral("\"%1\": seen for %2 ms, painted after %3 ms")
                    .arg(l.text)
                    .arg(l.lastSeenMs - l.firstSeenMs)
                    .arg(l.paintedMs < 0 ? -1 : l.paintedMs - l.firstSeenMs);
        }
        return QString();
    }

private:
    void look()
    {
        QProgressDialog *d = shownProgressDialog();
        if (!d)
            return;
        auto *label = d->findChild<QLabel *>();
        if (!label)
            return;
        const qint64 now = m_clock.elapsed();
        if (labels.isEmpty() || labels.last().text != label->text())
            labels.append(Label{label->text(), now, now, -1});
        Label &current = labels.last();
        current.lastSeenMs = now;
        if (current.paintedMs >= 0)
            return;
        bool all = screenShows(label);
        // A busy bar (no range) moves by itself: no two paintings of it are alike.
        for (QProgressBar *bar : d->findChildren<QProgressBar *>())
            all = all && (!bar->isVisible() || bar->maximum() == bar->minimum() || screenShows(bar));
        for (QAbstractButton *button : d->findChildren<QAbstractButton *>())
            all = all && (!button->isVisible() || screenShows(button));
        if (all)
            current.paintedMs = now;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
};
