/*
 * Two replaceable time sources, each a function-local static std::function. When empty, now()
 * reads the wall clock and steadyMs() reads std::chrono::steady_clock as milliseconds since its
 * epoch.
 */
#include "platform/clock.h"

#include <chrono>

namespace {
std::function<QDateTime()> &nowSource()
{
    // Built on first use, so a source set during another file's static initialisation is not lost.
    static std::function<QDateTime()> source;
    return source;
}

std::function<qint64()> &steadySource()
{
    static std::function<qint64()> source;
    return source;
}
}

namespace Clock {

QDateTime now()
{
    const auto &source = nowSource();
    return source ? source() : QDateTime::currentDateTime();
}

void setNowSource(std::function<QDateTime()> source)
{
    nowSource() = std::move(source);
}

qint64 steadyMs()
{
    const auto &source = steadySource();
    if (source)
        return source();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setSteadySource(std::function<qint64()> source)
{
    steadySource() = std::move(source);
}

}
