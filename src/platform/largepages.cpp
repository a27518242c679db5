#include "platform/largepages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr quintptr kLargePage = quintptr(2) << 20;
constexpr quintptr kPage = 4096;
// The allocator's and the container's headers in front of the elements, with room to spare.
constexpr qsizetype kHeaderBytes = 64;

// The pages wholly inside the range are faulted in by one call, as a write would fault
// them one by one (their contents stay): under virtualisation a page's fault costs more
// than its share of one call for all of them. Systems without the call fault them on use.
void populate(quintptr begin, quintptr end)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
    constexpr quintptr kWorthACall = 16 * kPage;
    if (end > begin && end - begin >= kWorthACall)
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
}

}

void adviseLargePages(const void *data, qsizetype bytes)
{
    if (!data || bytes <= 0)
        return;
    const quintptr begin = (quintptr(data) + kPage - 1) & ~(kPage - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(kPage - 1);
#ifdef MADV_HUGEPAGE
    // Only a range holding at least one whole large page can get one.
    if (bytes >= qsizetype(2 * kLargePage) && end > begin)
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
    populate(begin, end);
}

qsizetype wholeLargePagesCapacity(qsizetype n, qsizetype elementBytes)
{
    if (n <= 0 || elementBytes <= 0 || n > (qsizetype(1) << 40) / elementBytes)
        return n;
    const qsizetype bytes = n * elementBytes;
    // Smaller buffers fault in few pages anyway; rounding them up would only cost memory.
    if (bytes < qsizetype(kLargePage))
        return n;
    const qsizetype whole = (bytes + kHeaderBytes + qsizetype(kLargePage) - 1) / qsizetype(kLargePage)
                            * qsizetype(kLargePage);
    return (whole - kHeaderBytes) / elementBytes;
}

void adviseLargePagesOnly(const void *data, qsizetype bytes)
{
    if (!data || bytes <= 0)
        return;
#ifdef MADV_HUGEPAGE
    if (bytes >= qsizetype(kLargePage)) {
        // The pages holding the ends belong to the allocation too (its headers, its rounding).
        const quintptr begin = quintptr(data) & ~(kPage - 1);
        const quintptr end = (quintptr(data) + quintptr(bytes) + kPage - 1) & ~(kPage - 1);
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

void faultIn(const void *data, qsizetype bytes)
{
    if (!data || bytes <= 0)
        return;
    populate((quintptr(data) + kPage - 1) & ~(kPage - 1), (quintptr(data) + quintptr(bytes)) & ~(kPage - 1));
}

void releasePages(const void *data, qsizetype bytes)
{
    if (!data || bytes <= 0)
        return;
    const quintptr begin = (quintptr(data) + kPage - 1) & ~(kPage - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(kPage - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

void faultSeriesAhead(const void *data, qsizetype capacityBytes, qsizetype end, SeriesFaults &faults)
{
    if (!data || end <= faults.bytes)
        return;
    const quintptr begin = quintptr(data);
    qsizetype to = qMin(capacityBytes, end + qMax(kSeriesFaultAheadBytes, end / 2));
    if (faults.largeFrom < 0 && to >= kSeriesLargeFromBytes) {
        // From the first large page past what is faulted in to the end of the room. A small
        // series stays in small pages: a large one would cost it 2 MiB at its first touch.
        const quintptr from = (begin + quintptr(faults.bytes) + kLargePage - 1) & ~(kLargePage - 1);
        const quintptr end = begin + quintptr(capacityBytes);
        if (end > from)
            adviseLargePagesOnly(reinterpret_cast<const void *>(from), qsizetype(end - from));
        faults.largeFrom = qsizetype(from - begin);
    }
    if (faults.largeFrom >= 0 && to > faults.largeFrom) {
        // Whole large pages: the system gives one whole at its first touch anyway.
        const qsizetype large = qsizetype(kLargePage);
        to = qMin(capacityBytes, faults.largeFrom + (to - faults.largeFrom + large - 1) / large * large);
    }
    faultIn(reinterpret_cast<const char *>(data) + faults.bytes, to - faults.bytes);
    faults.bytes = to;
}

void adviseWholeLargePages(const void *data, qsizetype bytes)
{
    adviseLargePagesOnly(data, bytes);
    faultIn(data, bytes);
}

LargePageBuffer::LargePageBuffer(qsizetype bytes)
{
    if (bytes <= 0)
        return;
    const size_t size = (size_t(bytes) + kLargePage - 1) / kLargePage * kLargePage;
    m_data = static_cast<char *>(std::aligned_alloc(kLargePage, size));
    if (!m_data)
        return;
    m_size = qsizetype(size);
#ifdef MADV_HUGEPAGE
    (void)madvise(m_data, size, MADV_HUGEPAGE);
#endif
}

LargePageBuffer::~LargePageBuffer()
{
    std::free(m_data);
}
