#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

// The active modal widget, or else a dialog on screen that runs modally where it stands
// (Qt lists a window as modal only when it was shown modal). A dialog still being shown,
// its window not yet on screen, is not taken.
inline QWidget *modalOnScreen()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal() && w->windowHandle() && w->windowHandle()->isVisible())
            return w;
    return nullptr;
}

// Lets events run until the condition holds or timeoutMs have passed; whether it held. For
// the actions on a modal dialog, which must end it even when something went wrong.
inline bool waitFor(int timeoutMs, const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Acts on the next modal dialog once it is shown (a modal exec() blocks the test):
// polls for the modal dialog on screen and hands it to the action, which must end it.
// Gives up after timeoutMs so that a dialog that never comes cannot hang the test.
inline void whenModalShown(std::function<void(QWidget *dialog)> action, int timeoutMs = 60000)
{
    auto *timer = new QTimer(qApp);
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, action, timeoutMs] {
        QWidget *modal = modalOnScreen();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
            action(modal);
        } else if (elapsed->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
        }
    });
    timer->start();
}
