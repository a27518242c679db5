#include "platform/clock.h"

namespace {
std::function<QDateTime()> &nowSource()
{
    static std::function<QDateTime()> source;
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

}
