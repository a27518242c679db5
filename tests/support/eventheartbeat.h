#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <thread>

// How long the GUI thread goes without running events while work runs on it. A 10-ms
// timer, which fires only when the work lets events run, notes the longest stretch
// between two of its firings while `watched` holds (a window of the work is shown).
//
// A stretch is wall time, and a loaded machine stretches it without any fault of the
// work: the thread is kept waiting for a processor, when it is woken and while it works.
// So what the kernel counts of the GUI thread's time ready to run but not running is taken
// out of each stretch (/proc/thread-self/schedstat, where the kernel keeps it), and a
// thread beside it sleeps 5 ms at a time and notes how late it wakes, for what that count
// misses; a stretch is the work's only as far as it exceeds that worst lateness. A work
// that waits a second without events shows a stretch of a second on any machine.
class EventHeartbeat : public QObject {
public:
    explicit EventHeartbeat(std::function<bool()> watched) : m_watched(std::move(watched))
    {
        m_clock.start();
        m_watcher = std::thread([this] {
            using namespace std::chrono;
            while (!m_stop) {
                const auto before = steady_clock::now();
                std::this_thread::sleep_for(milliseconds(5));
                const qint64 late = duration_cast<milliseconds>(steady_clock::now() - before).count() - 5;
                qint64 worst = m_lateness;
                while (late > worst && !m_lateness.compare_exchange_weak(worst, late)) {
                }
            }
        });
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
        m_timer.start(10);
    }
    ~EventHeartbeat() override { stop(); }

    // Ends the watch, the stretch since the last event counting as the work's: later
    // stretches do not count.
    void stop()
    {
        if (m_timer.isActive() && m_lastWatched >= 0)
            m_longest = std::max(m_longest,
                                 m_clock.elapsed() - m_lastWatched - (waitedForAProcessorMs() - m_waitedAtLast));
        m_timer.stop();
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }

    qint64 longestStretchMs() const { return m_longest; }
    qint64 latenessMs() const { return m_lateness; }
    int beats() const { return m_beats; }

    // Empty when no stretch while watched was longer than `ms` beyond the lateness;
    // otherwise what was seen.
    QString over(int ms) const
    {
        if (m_beats == 0)
            return QStringLiteral("no events ran while the work's window was shown");
        if (m_longest <= ms + m_lateness)
            return QString();
        return QStringLiteral("%1 ms without events (allowed %2 ms and the machine's lateness of %3 ms)")
            .arg(m_longest)
            .arg(ms)
            .arg(qint64(m_lateness));
    }

private:
    // Milliseconds this thread has spent ready to run but kept from a processor; 0 where
    // the kernel does not say.
    static qint64 waitedForAProcessorMs()
    {
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char text[128] = {};
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        // "<on a processor ns> <waiting ns> <time slices>"
        unsigned long long running = 0, waiting = 0;
        if (got <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return 0;
        return qint64(waiting / 1000000);
    }

    void beat()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 waited = waitedForAProcessorMs();
        if (m_lastWatched >= 0)
            m_longest = std::max(m_longest, now - m_lastWatched - (waited - m_waitedAtLast));
        const bool watched = m_watched();
        m_lastWatched = watched ? now : -1;
        m_waitedAtLast = waited;
        if (watched)
            ++m_beats;
    }

    std::function<bool()> m_watched;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastWatched = -1;
    qint64 m_waitedAtLast = 0;  // of this thread, at m_lastWatched
    qint64 m_longest = 0;
    int m_beats = 0;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lateness{0};
};
