#pragma once

#include <QDateTime>

#include <functional>

// "Now" for the whole program. Tests replace it to pin the time.
namespace Clock {
QDateTime now();
// Replaces the source of now(); an empty function restores the system clock.
void setNowSource(std::function<QDateTime()> source);
}
