#pragma once

#include <QtGlobal>

#include <functional>

class QThreadPool;

// Runs work(0) .. work(parts - 1) and returns when every part is done: part 0 on the
// calling thread, the others on threads of `pool` as far as it has free ones, the rest on
// the calling thread after its own. The parts must not depend on each other; none may
// touch a widget or process events. While the calling thread waits for the pool's parts it
// calls `meanwhile`, if given, every few milliseconds (it may let the GUI's events run).
void runInParts(QThreadPool *pool, int parts, const std::function<void(int part)> &work,
                const std::function<void()> &meanwhile = {});

// The parts worth splitting `items` into on `pool`: at most one per thread of the pool and
// `most` in all, each of at least `minItems`; 1 without a pool.
int partsFor(const QThreadPool *pool, qsizetype items, qsizetype minItems, int most);

// Item i of `items` split into `parts` lies in part p from partBegin(items, parts, p) on.
inline qsizetype partBegin(qsizetype items, int parts, int p)
{
    return qsizetype(qint64(items) * p / parts);
}
