/*
 * A thread pool that grows on demand up to a limit, plus two helpers that split work into parts.
 * place() hands a job to an idle thread, else starts a thread that takes it from the shared queue,
 * else queues it when allowed. m_unfinished counts queued and running jobs so that waitForDone can
 * wait for zero. runInParts spreads parts over a pool and runs the rest on the caller, while
 * runOnThreads uses its own joined threads pulling indices from an atomic counter. Both rethrow
 * the first exception once all work has ended.
 */
#include "platform/parallel.h"

#include "platform/threadstart.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

WorkerPool::WorkerPool(int maxThreads) : m_max(std::max(maxThreads, 1)) {}

WorkerPool::~WorkerPool()
{
    // Queued jobs finish first, so closing only wakes idle threads facing an empty queue, which
    // then return.
    waitForDone();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_work.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

bool WorkerPool::tryStart(std::function<void()> job)
{
    return place(job, false);
}

bool WorkerPool::start(std::function<void()> job)
{
    return place(job, true);
}

bool WorkerPool::place(std::function<void()> &job, bool mayQueue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only idle threads not already claimed by queued jobs count: with 2 idle and 1 queued, a new
    // job goes straight to a waiting thread.
    if (m_idle > int(m_queue.size())) {
        m_queue.push_back(std::move(job));
        ++m_unfinished;
        m_work.notify_one();
        return true;
    }
    if (int(m_threads.size()) < m_max) {
        // The new thread finds the job in the queue; when it cannot be started, the job
        // comes back out before anyone else can see it. Memory not to be had throws before
        // the job is queued (the room for the thread is made first), never after.
        m_threads.reserve(m_threads.size() + 1);
        m_queue.push_back(std::move(job));
        ++m_unfinished;
        std::thread thread;
        // The work given a pool (a sensor's conversion) makes Qt objects: files.
        if (startThread(thread, [this] { run(); }, ThreadWork::QtObjects)) {
            m_threads.push_back(std::move(thread));
            return true;
        }
        job = std::move(m_queue.back());
        m_queue.pop_back();
        --m_unfinished;
    }
    // Queueing needs a thread to drain the queue; with none, even start() returns false.
    if (mayQueue && !m_threads.empty()) {
        m_queue.push_back(std::move(job));
        ++m_unfinished;
        return true;
    }
    return false;
}

void WorkerPool::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return;
        std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        job();
        // The job is destroyed before the lock is retaken and the count drops, so whatever it
        // captured is released before waitForDone can see zero.
        job = nullptr;
        lock.lock();
        if (--m_unfinished == 0)
            m_done.notify_all();
    }
}

bool WorkerPool::waitForDone(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto done = [this] { return m_unfinished == 0; };
    if (ms < 0) {
        m_done.wait(lock, done);
        return true;
    }
    // A negative ms waits without limit; otherwise the result is false when jobs remain after ms
    // milliseconds.
    return m_done.wait_for(lock, std::chrono::milliseconds(ms), done);
}

WorkerPool &WorkerPool::shared()
{
    static WorkerPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
}

namespace {

// The first exception of the parts, kept for the caller.
class FirstFailure {
public:
    // Catches each part's exception so the other parts still run; only the first one caught is
    // kept.
    void run(const std::function<void(int)> &work, int part)
    {
        try {
            work(part);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
        }
    }
    void rethrow()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::mutex m_mutex;
    std::exception_ptr m_failure;
};

}

void runInParts(WorkerPool *pool, int parts, const std::function<void(int part)> &work,
                const std::function<void()> &meanwhile)
{
    FirstFailure failure;
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::vector<int> leftOver;
    for (int part = 1; part < parts; ++part) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Raised before the job exists, so the job's own decrement can never come first.
            ++running;
        }
        // tryStart never queues, so each part either runs on a pool thread now or goes to leftOver
        // and runs here. Without a pool, every part from 1 on is left over.
        const bool started = pool && pool->tryStart([&, part] {
            failure.run(work, part);
            std::lock_guard<std::mutex> lock(mutex);
            if (--running == 0)
                finished.notify_all();
        });
        if (!started) {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            leftOver.push_back(part);
        }
    }
    // Part 0 always runs on the calling thread, after the other parts have been handed out.
    if (parts > 0)
        failure.run(work, 0);
    for (int part : leftOver)
        failure.run(work, part);
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!meanwhile) {
            finished.wait(lock, [&] { return running == 0; });
        } else {
            constexpr std::chrono::milliseconds kMeanwhileEvery(10);
            // meanwhile runs on the calling thread about every 10 ms, outside the lock, until the
            // last pool part ends.
            while (!finished.wait_for(lock, kMeanwhileEvery, [&] { return running == 0; })) {
                lock.unlock();
                meanwhile();
                lock.lock();
            }
        }
    }
    failure.rethrow();
}

void runOnThreads(int threads, int items, const std::function<void(int item)> &work)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Never more threads than items: 8 threads and 3 items start 2 helpers. Zero items start none,
    // and takeItems then does nothing.
    threads = std::min(threads, items);
    FirstFailure failure;
    std::atomic<int> next{0};
    const auto takeItems = [&] {
        // fetch_add hands each index to exactly one thread; a thread stops at its first index past
        // the end.
        for (int item = next.fetch_add(1); item < items; item = next.fetch_add(1))
            failure.run(work, item);
    };
    {
        std::vector<std::unique_ptr<JoiningThread>> helpers;
        for (int t = 1; t < threads; ++t) {
            helpers.push_back(std::make_unique<JoiningThread>());
            helpers.back()->start(takeItems);
        }
        takeItems();
    }  // every helper that started is joined here
    failure.rethrow();
}

int partsFor(const WorkerPool *pool, qsizetype items, qsizetype minItems, int most)
{
    if (!pool)
        return 1;
    // Example: 1000 items, minItems 300, pool maximum 8 and most 4 give min(8, 3) = 3 parts. Fewer
    // than minItems items give 0, which is clamped to 1.
    const qsizetype byItems = minItems > 0 ? items / minItems : items;
    return int(std::clamp<qsizetype>(std::min<qsizetype>(pool->maxThreadCount(), byItems), 1, std::max(most, 1)));
}
