#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads for work that runs beside its caller. A thread is started when work comes and
// none is free, up to the pool's most; a start the system refuses is reported to the
// caller, which then does the work itself: nothing is ever left waiting for a thread that
// was not there. The threads are joined when the pool goes.
class WorkerPool {
public:
    explicit WorkerPool(int maxThreads);
    ~WorkerPool();  // waits for the work given, then joins the threads
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int maxThreadCount() const { return m_max; }
    // Runs `job` at once on a free thread or a new one. False when there is none to be had:
    // the job has not run and will not. A job must not throw. Memory the pool cannot have
    // to take the job is std::bad_alloc, the job not taken.
    bool tryStart(std::function<void()> job);
    // The same, or after the work before it on a thread the pool has. False only when the
    // pool has no thread and can get none.
    bool start(std::function<void()> job);
    // Waits for every job given to be done, at most `ms` milliseconds (-1: as long as it
    // takes); true when they are.
    bool waitForDone(int ms = -1);

    // The windows' pool: a thread per core.
    static WorkerPool &shared();

private:
    bool place(std::function<void()> &job, bool mayQueue);
    void run();

    const int m_max;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    int m_unfinished = 0;
    bool m_closing = false;
};

// Runs work(0) .. work(parts - 1) and returns when every part is done: part 0 on the
// calling thread, the others on threads of `pool` as far as it has free ones, the rest on
// the calling thread after its own. The parts must not depend on each other; none may
// touch a widget or process events. A part that throws: the others are still waited for,
// and the first exception goes on to the caller. While the calling thread waits for the
// pool's parts it calls `meanwhile`, if given, every few milliseconds (it may let the GUI's
// events run).
void runInParts(WorkerPool *pool, int parts, const std::function<void(int part)> &work,
                const std::function<void()> &meanwhile = {});

// Runs work(0) .. work(items - 1), each once, on at most `threads` threads, the calling one
// among them (0: one per core; 1: the calling thread alone), and returns when all are done.
// Items are taken in order as threads get free; an item is done wholly on one thread.
// Threads the system refuses leave their share to the others. Exceptions as runInParts.
void runOnThreads(int threads, int items, const std::function<void(int item)> &work);

// The parts worth splitting `items` into on `pool`: at most one per thread of the pool and
// `most` in all, each of at least `minItems`; 1 without a pool.
int partsFor(const WorkerPool *pool, qsizetype items, qsizetype minItems, int most);

// Item i of `items` split into `parts` lies in part p from partBegin(items, parts, p) on.
inline qsizetype partBegin(qsizetype items, int parts, int p)
{
    return qsizetype(qint64(items) * p / parts);
}
