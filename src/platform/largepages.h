#pragma once

#include <QVector>
#include <QtGlobal>

#include <cstddef>

// Large buffers ask the system for 2 MiB pages, and their pages are faulted in by one call
// when they are reserved. A buffer is otherwise filled page by page on first touch, and
// under virtualisation each 4 KiB fault costs more than filling the page, so a day of
// signal data (hundreds of MiB) would spend most of its reading time in faults. Advice
// only: where the system gives no large pages, or has no such call, nothing changes.
void adviseLargePages(const void *data, qsizetype bytes);

// Reserves room for n elements, advises large pages for it and faults it in.
template <typename T>
void reserveLarge(QVector<T> &v, qsizetype n)
{
    v.reserve(n);
    adviseLargePages(v.constData(), v.capacity() * qsizetype(sizeof(T)));
}

// A capacity of at least n elements whose allocation, headers included, spans a whole
// number of large pages. The system places such a mapping on a large-page boundary, so
// every page of it can be a large one; a buffer of any other size keeps up to 2 MiB at
// each end in 4 KiB pages, which costs a fresh buffer of a few MiB most of its faults.
qsizetype wholeLargePagesCapacity(qsizetype n, qsizetype elementBytes);

// Advises large pages for every page the range touches, the pages holding its ends too,
// and faults it in.
void adviseWholeLargePages(const void *data, qsizetype bytes);

// reserveLarge for a buffer that is written once, fresh, and is large enough to matter:
// the capacity is rounded up to whole large pages and all of them are advised.
template <typename T>
void reserveWholeLargePages(QVector<T> &v, qsizetype n)
{
    v.reserve(wholeLargePagesCapacity(n, qsizetype(sizeof(T))));
    adviseWholeLargePages(v.constData(), v.capacity() * qsizetype(sizeof(T)));
}

// A scratch buffer of `bytes` (rounded up to whole large pages) on a large-page boundary,
// advised as large pages: a fresh one costs a fault per 2 MiB instead of one per 4 KiB.
class LargePageBuffer {
public:
    explicit LargePageBuffer(qsizetype bytes);
    ~LargePageBuffer();
    LargePageBuffer(const LargePageBuffer &) = delete;
    LargePageBuffer &operator=(const LargePageBuffer &) = delete;

    // Null when the memory could not be had.
    char *data() const { return m_data; }
    qsizetype size() const { return m_size; }

private:
    char *m_data = nullptr;
    qsizetype m_size = 0;
};
