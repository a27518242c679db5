#include "platform/threadstart.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace {

std::atomic<int> g_tried{0};
std::atomic<int> g_failFirst{0};  // 0: none fail
std::atomic<int> g_failCount{0};

// A new thread tells its starter whether Qt could take note of it.
struct Handshake {
    enum State { Starting, Known, Refused };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Starting;
};

bool madeToFail(int number)
{
    const int first = g_failFirst.load();
    const int count = g_failCount.load();
    return first > 0 && number >= first && (count < 0 || number < first + count);
}

// The thread has Qt's record of it made before its work, and tells whether it could; the
// starter's own first (Qt takes the first thread it meets for the main thread).
bool startKnownToQt(std::thread &thread, std::function<void()> work)
{
    QThread::currentThread();
    const auto handshake = std::make_shared<Handshake>();
    thread = std::thread([handshake, work = std::move(work)] {
        bool known = true;
        try {
            QThread::currentThread();
        } catch (const std::bad_alloc &) {
            known = false;
        }
        {
            std::lock_guard<std::mutex> lock(handshake->mutex);
            handshake->state = known ? Handshake::Known : Handshake::Refused;
        }
        handshake->changed.notify_all();
        if (known)
            work();
    });
    std::unique_lock<std::mutex> lock(handshake->mutex);
    handshake->changed.wait(lock, [&] { return handshake->state != Handshake::Starting; });
    if (handshake->state == Handshake::Known)
        return true;
    lock.unlock();
    thread.join();
    return false;
}

}

bool startThread(std::thread &thread, std::function<void()> work, ThreadWork kind)
{
    if (madeToFail(g_tried.fetch_add(1) + 1))
        return false;
    // The system refuses the thread (system_error), or the memory of its start is not to
    // be had: either way there is no thread, and the work has not run.
    try {
        if (kind == ThreadWork::Plain) {
            thread = std::thread(std::move(work));
            return true;
        }
        return startKnownToQt(thread, std::move(work));
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

namespace ThreadStarts {

void failFrom(int first, int count)
{
    g_failFirst.store(0);
    g_tried.store(0);
    g_failCount.store(count);
    g_failFirst.store(first);
}

void failNone()
{
    g_failFirst.store(0);
    g_tried.store(0);
}

int tried()
{
    return g_tried.load();
}

}
