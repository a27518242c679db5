#include "platform/parallel.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

void runInParts(QThreadPool *pool, int parts, const std::function<void(int part)> &work,
                const std::function<void()> &meanwhile)
{
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::vector<int> leftOver;
    for (int part = 1; part < parts; ++part) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        const bool started = pool && pool->tryStart([&, part] {
            work(part);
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
    if (parts > 0)
        work(0);
    for (int part : leftOver)
        work(part);
    std::unique_lock<std::mutex> lock(mutex);
    if (!meanwhile) {
        finished.wait(lock, [&] { return running == 0; });
        return;
    }
    constexpr std::chrono::milliseconds kMeanwhileEvery(10);
    while (!finished.wait_for(lock, kMeanwhileEvery, [&] { return running == 0; })) {
        lock.unlock();
        meanwhile();
        lock.lock();
    }
}

int partsFor(const QThreadPool *pool, qsizetype items, qsizetype minItems, int most)
{
    if (!pool)
        return 1;
    const qsizetype byItems = minItems > 0 ? items / minItems : items;
    return int(std::clamp<qsizetype>(std::min<qsizetype>(pool->maxThreadCount(), byItems), 1, std::max(most, 1)));
}
