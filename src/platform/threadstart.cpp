#include "platform/threadstart.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

// An AddressSanitizer build keeps the sanitizer's own operator new (it never runs where
// memory can be refused like this, and its checks of new and delete stay).
#if defined(__SANITIZE_ADDRESS__)
#define TAMRELO_RECORD_RESERVE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMRELO_RECORD_RESERVE 0
#endif
#endif
#ifndef TAMRELO_RECORD_RESERVE
#define TAMRELO_RECORD_RESERVE 1
#endif

namespace {

// Qt makes its record of a thread in a few small allocations (the thread's data, a QThread
// standing for it, that one's private part, a wait condition in it) and ends the process
// when one of the later ones is refused: the half-made record is destroyed through a
// pointer not yet set. While a record is made, what the heap refuses comes from a part of
// a reserve in the program's image instead. A part is held while its record lives (as
// long as its thread, at most), and a start that finds no part free is refused.
struct RecordReserve {
    static constexpr std::size_t kBytes = 1024;
    alignas(std::max_align_t) unsigned char bytes[kBytes];
    std::size_t used = 0;  // by the thread making its record in it
    // The allocations made from it that are alive, and one while a record is made in it.
    std::atomic<int> holds{0};
};
RecordReserve g_reserves[16];

thread_local RecordReserve *t_making = nullptr;
// Tests: the heap refuses the record's allocations from this one on (0: none).
std::atomic<int> g_refuseRecordFrom{0};
thread_local int t_refuseFrom = 0;
thread_local int t_allocations = 0;

[[maybe_unused]] RecordReserve *reserveHolding(const void *p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto first = reinterpret_cast<std::uintptr_t>(&g_reserves[0]);
    if (at < first || at - first >= sizeof g_reserves)
        return nullptr;
    return &g_reserves[(at - first) / sizeof(RecordReserve)];
}

[[maybe_unused]] void *fromReserve(std::size_t size)
{
    RecordReserve *r = t_making;
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (size + align - 1) / align * align;
    if (!r || size > RecordReserve::kBytes - r->used)
        return nullptr;
    void *p = r->bytes + r->used;
    r->used += size;
    r->holds.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Holds a free part of the reserve while Qt's record of the calling thread is made;
// std::bad_alloc when none is free.
class MakingRecord {
public:
    MakingRecord()
    {
        for (RecordReserve &r : g_reserves) {
            int none = 0;
            if (r.holds.compare_exchange_strong(none, 1, std::memory_order_acquire)) {
                r.used = 0;
                m_reserve = &r;
                break;
            }
        }
        if (!m_reserve)
            throw std::bad_alloc();
        t_making = m_reserve;
        t_refuseFrom = g_refuseRecordFrom.load();
        t_allocations = 0;
    }
    ~MakingRecord()
    {
        t_making = nullptr;
        m_reserve->holds.fetch_sub(1, std::memory_order_release);
    }
    MakingRecord(const MakingRecord &) = delete;
    MakingRecord &operator=(const MakingRecord &) = delete;

private:
    RecordReserve *m_reserve = nullptr;
};

// Has Qt's record of the calling thread made, if it has none yet; false when it cannot
// be had.
bool knownToQt()
{
    thread_local bool known = false;
    if (known)
        return true;
    try {
        MakingRecord making;
        QThread::currentThread();
    } catch (const std::bad_alloc &) {
        return false;
    }
    known = true;
    return true;
}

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
    if (!knownToQt())
        return false;
    const auto handshake = std::make_shared<Handshake>();
    thread = std::thread([handshake, work = std::move(work)] {
        const bool known = knownToQt();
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

#if TAMRELO_RECORD_RESERVE
void *operator new(std::size_t size)
{
    if (size == 0)
        size = 1;
    for (;;) {
        const bool refused = t_making && t_refuseFrom > 0 && ++t_allocations >= t_refuseFrom;
        if (void *p = refused ? nullptr : std::malloc(size))
            return p;
        if (void *p = fromReserve(size))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void *p) noexcept
{
    if (RecordReserve *r = reserveHolding(p))
        r->holds.fetch_sub(1, std::memory_order_release);
    else
        std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    operator delete(p);
}
#endif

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

void refuseRecordMemoryFrom(int first)
{
    g_refuseRecordFrom.store(first);
}

}
