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

// Advises large pages for an allocation of `bytes` that may have moved or grown, the
// pages holding its ends too; nothing is faulted in.
void adviseLargePagesOnly(const void *data, qsizetype bytes);

// Faults in the pages wholly inside the range by one call (see adviseLargePages).
void faultIn(const void *data, qsizetype bytes);

// Room for at least n elements in a vector that holds none yet, address space only: no
// page advice, nothing faulted in; false (the vector left empty) when it cannot be had.
template <typename T>
bool reserveSeriesAddress(QVector<T> &v, qsizetype n)
{
    if (n < 0 || n > (qsizetype(1) << 40) / qsizetype(sizeof(T)))
        return false;
    // A failed allocation leaves a vector without storage; it is not handed out.
    QVector<T> fresh;
    fresh.reserve(n);
    if (fresh.capacity() < n)
        return false;
    v.swap(fresh);
    return true;
}

// reserveSeriesAddress with large pages advised for the room, nothing faulted in.
template <typename T>
bool reserveSeriesRoom(QVector<T> &v, qsizetype n)
{
    if (!reserveSeriesAddress(v, n))
        return false;
    adviseLargePagesOnly(v.constData(), v.capacity() * qsizetype(sizeof(T)));
    return true;
}

// A copy of the n elements of `from` from `first` on, in room of its own (large pages
// advised, as reserveSeriesRoom gives it), into `to`; false, `to` as it was, when the
// memory cannot be had. `to` may be `from`: a shared series then gets its own samples.
template <typename T>
bool copySeries(QVector<T> &to, const QVector<T> &from, qsizetype first, qsizetype n)
{
    QVector<T> copy;
    if (!reserveSeriesRoom(copy, n))
        return false;
    copy.append(from.cbegin() + first, from.cbegin() + first + n);
    to.swap(copy);
    return true;
}

// reserveSeriesRoom, the room faulted in: for a series whose length is known, not claimed.
template <typename T>
bool reserveSeries(QVector<T> &v, qsizetype n)
{
    if (!reserveSeriesRoom(v, n))
        return false;
    faultIn(v.constData(), v.capacity() * qsizetype(sizeof(T)));
    return true;
}

// How far a growing series (see growSeries) is faulted in, in bytes from its first
// element, and where its large pages start (-1: none yet).
struct SeriesFaults {
    qsizetype bytes = 0;
    qsizetype largeFrom = -1;
};

// Gives the pages wholly inside the range back to the system; they read as zeros after.
void releasePages(const void *data, qsizetype bytes);

// A growing series is faulted in ahead of what it holds by half of that, and at least by
// this much.
constexpr qsizetype kSeriesFaultAheadBytes = qsizetype(256) << 10;
// Once this much of a series is faulted in, the rest of its room is in large pages.
constexpr qsizetype kSeriesLargeFromBytes = qsizetype(2) << 20;
// A series outgrowing this much may move to the room its guess asks for; a smaller one
// keeps to a small vector's room, so that the guesses of many small series do not take
// the address space a limit leaves.
constexpr qsizetype kSeriesSmallBytes = qsizetype(256) << 10;

// Moves the elements of `from` to the end of `to`, which has room for them, a few MiB at
// a time; when there is more than one such step, the pages of `from` copied go back to
// the system as the move goes (unless another vector shares them), so the move holds
// little more memory than the series. `from` is left empty.
template <typename T>
void moveSeriesInto(QVector<T> &to, QVector<T> &from)
{
    constexpr qsizetype kStep = (qsizetype(4) << 20) / qsizetype(sizeof(T));
    const bool release = from.isDetached() && from.size() > kStep;
    const T *data = from.constData();
    for (qsizetype at = 0; at < from.size(); at += kStep) {
        const qsizetype n = qMin(kStep, from.size() - at);
        to.append(typename QVector<T>::const_iterator(data + at), typename QVector<T>::const_iterator(data + at + n));
        if (release)
            releasePages(data + at, n * qsizetype(sizeof(T)));
    }
    from = QVector<T>();
}

// Faults in the room of a growing series up to `end` bytes and a step ahead (see growSeries).
void faultSeriesAhead(const void *data, qsizetype capacityBytes, qsizetype end, SeriesFaults &faults);

// Room for `more` elements at the end of a series that is written at its end, as its
// data come. Its memory follows what it holds, never what a file claims it will hold:
// the room about to be written is faulted in a step ahead, half of what it holds (at least
// kSeriesFaultAheadBytes, at most what its allocation holds), by one call for many pages
// instead of a fault for each; from kSeriesLargeFromBytes on, in large pages. The
// rest of its room is address space only. `expected` (elements, 0 for none) is what the
// series may come to hold, a guess: a series starts with room for that much as far as
// kSeriesSmallBytes goes; when it is full it moves, once, to room for its guess if that
// can be had, and else to room twice as large, of whole large pages. The series must
// have no room in front. False, the series as it was, when the memory cannot be had.
template <typename T>
bool growSeries(QVector<T> &v, qsizetype more, SeriesFaults &faults, qsizetype expected = 0)
{
    constexpr qsizetype kSize = qsizetype(sizeof(T));
    constexpr qsizetype kMost = (qsizetype(1) << 40) / kSize / 2;
    constexpr qsizetype kFirst = kSeriesSmallBytes / kSize;
    const qsizetype size = v.size();
    if (more <= 0)
        return more == 0;
    if (more > kMost - size)
        return false;
    const qsizetype need = size + more;
    if (need > v.capacity()) {
        // A fresh series, or one holding no more than the few entries put in front of its
        // data, starts with room for a small vector's worth: doubling from a few entries
        // would move it a dozen times.
        const qsizetype first = expected > 0 ? qMin(expected, kFirst) : kFirst;
        const qsizetype doubled = qMax(need, qMax(2 * v.capacity(), first));
        QVector<T> fresh;
        const bool got = (need * kSize > kSeriesSmallBytes && expected > doubled && expected <= kMost
                          && reserveSeriesAddress(fresh, wholeLargePagesCapacity(expected, kSize)))
                         || reserveSeriesAddress(fresh, wholeLargePagesCapacity(doubled, kSize));
        if (!got)
            return false;
        // The new room is faulted in before the series is copied into it.
        SeriesFaults freshFaults;
        faultSeriesAhead(fresh.constData(), fresh.capacity() * kSize, need * kSize, freshFaults);
        moveSeriesInto(fresh, v);
        v.swap(fresh);
        faults = freshFaults;
        return true;
    }
    faultSeriesAhead(v.constData(), v.capacity() * kSize, need * kSize, faults);
    return true;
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
