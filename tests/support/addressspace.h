#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <malloc.h>
#include <sys/resource.h>

// The address space the process holds now, in bytes (VmSize), -1 if unknown.
inline qint64 addressSpaceNow()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Bounds the address space (RLIMIT_AS) to what the process holds now and `room` bytes
// more, or lifts the bound (room < 0); false when that cannot be done. The heap's free
// end goes back to the system first, so what the bound leaves is `room` and little more.
inline bool boundAddressSpace(qint64 room)
{
    if (room >= 0)
        malloc_trim(0);
    const qint64 now = room < 0 ? 0 : addressSpaceNow();
    if (now < 0)
        return false;
    const rlimit limit{room < 0 ? RLIM_INFINITY : rlim_t(now + room), RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
