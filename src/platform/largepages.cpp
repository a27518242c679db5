#include "platform/largepages.h"

#include <sys/mman.h>

namespace {

constexpr quintptr kLargePage = quintptr(2) << 20;
constexpr quintptr kPage = 4096;

}

void adviseLargePages(const void *data, qsizetype bytes)
{
#ifdef MADV_HUGEPAGE
    // Only a range holding at least one whole large page can get one.
    if (!data || bytes < qsizetype(2 * kLargePage))
        return;
    const quintptr begin = (quintptr(data) + kPage - 1) & ~(kPage - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(kPage - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
