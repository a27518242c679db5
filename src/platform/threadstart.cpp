#include "platform/threadstart.h"

#include <atomic>
#include <system_error>

namespace {

std::atomic<int> g_tried{0};
std::atomic<int> g_failFirst{0};  // 0: none fail
std::atomic<int> g_failCount{0};

bool madeToFail(int number)
{
    const int first = g_failFirst.load();
    const int count = g_failCount.load();
    return first > 0 && number >= first && (count < 0 || number < first + count);
}

}

bool startThread(std::thread &thread, std::function<void()> work)
{
    if (madeToFail(g_tried.fetch_add(1) + 1))
        return false;
    try {
        thread = std::thread(std::move(work));
    } catch (const std::system_error &) {
        return false;
    }
    return true;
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
