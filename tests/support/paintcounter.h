#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

// Counts the paint events of the windows a test picks (and of their children). With a
// repaint interval, it also asks every such window that is visible to repaint at that
// interval: the paints then show how often the program lets events run while the window
// is up, whatever the window's own content does.
class PaintCounter : public QObject {
public:
    using WindowTest = std::function<bool(QWidget *window)>;

    explicit PaintCounter(WindowTest isCounted, int repaintEveryMs = 0) : m_isCounted(std::move(isCounted))
    {
        qApp->installEventFilter(this);
        if (repaintEveryMs > 0) {
            QObject::connect(&m_repaint, &QTimer::timeout, this, [this] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible() && m_isCounted(w))
                        w->update();
            });
            m_repaint.start(repaintEveryMs);
        }
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && m_isCounted(static_cast<QWidget *>(o)->window()))
            ++count;
        return false;
    }

    int count = 0;

private:
    WindowTest m_isCounted;
    QTimer m_repaint;
};
