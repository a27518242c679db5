#pragma once

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <sched.h>
#include <thread>

// Timing in tests on a machine that may be busy with other builds and test runs, as a CI
// machine or a developer's laptop often is. A test asserts what the program does, never
// how fast the machine is: it waits for conditions, and a bound on how long something
// may take grows with the load.

// How long a test waits for something that is to come: the wait ends as soon as it has
// come, and lasts long enough for a machine loaded many times over.
constexpr int kPatienceMs = 60000;

// How many times longer than on an idle machine work may take here now: the tasks ready
// to run per processor this process may use, the larger of now and the last minute's
// average, and at least 1.
inline double loadScale()
{
    double average = 0;
    double running = 0;
    QFile file(QStringLiteral("/proc/loadavg"));  // "1.20 0.90 0.70 3/612 4711"
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().split(' ');
        if (fields.size() >= 4) {
            average = fields.at(0).toDouble();
            running = fields.at(3).split('/').at(0).toDouble();
        }
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus)
                                                                     : int(std::thread::hardware_concurrency());
    return std::max(1.0, std::max(average, running) / std::max(1, count));
}

// A bound of `idleMs` on an idle machine, grown with the load. It stays below `faultMs`,
// how long the fault it guards against would take, so that it still tells the two apart.
inline qint64 loadScaledMs(qint64 idleMs, qint64 faultMs = std::numeric_limits<qint64>::max())
{
    return std::min(qint64(idleMs * loadScale()), faultMs - 1);
}
