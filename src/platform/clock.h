#pragma once

#include <QDateTime>

#include <functional>

// "Now" for the whole program. Tests replace it to pin the time.
namespace Clock {
QDateTime now();
// Replaces the source of now(); an empty function restores the system clock.
void setNowSource(std::function<QDateTime()> source);

// Milliseconds on a clock that never goes back and does not follow changes of the
// wall clock: for how long work has lasted. Tests replace it to let time pass.
qint64 steadyMs();
// Replaces the source of steadyMs(); an empty function restores the system's clock.
void setSteadySource(std::function<qint64()> source);
}
