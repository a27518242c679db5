#pragma once

#include <QVector>
#include <QtGlobal>

// Large buffers ask the system for 2 MiB pages. A buffer is filled page by page on first
// touch, and under virtualisation each 4 KiB fault costs more than filling the page, so
// a day of signal data (hundreds of MiB) spends most of its reading time in faults.
// Advice only: where the system gives no large pages nothing changes.
void adviseLargePages(const void *data, qsizetype bytes);

// Reserves room for n elements and advises large pages for it.
template <typename T>
void reserveLarge(QVector<T> &v, qsizetype n)
{
    v.reserve(n);
    adviseLargePages(v.constData(), v.capacity() * qsizetype(sizeof(T)));
}
