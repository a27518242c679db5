// Work beside the calling thread when threads can and cannot be had: through the seam
// that makes chosen starts fail, and with the system refusing every thread.
#include "addressspace.h"
#include "platform/parallel.h"
#include "platform/threadstart.h"
#include "machineload.h"
#include "threadrefusal.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// How thread starts fail in a row of a table: from the `first` start on, `count` of them
// (-1 all); `system`: the system refuses every one.
struct Refusal {
    int first = 0;
    int count = 0;
    bool system = false;
};

// Applies a refusal while it lives.
class Refusing {
public:
    explicit Refusing(const Refusal &r)
    {
        if (r.system)
            m_system = std::make_unique<SystemRefusesThreads>();
        else if (r.first > 0)
            ThreadStarts::failFrom(r.first, r.count);
        else
            ThreadStarts::failNone();
    }
    ~Refusing() { ThreadStarts::failNone(); }

private:
    std::unique_ptr<SystemRefusesThreads> m_system;
};

void addRefusalRows()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("system");
    QTest::newRow("every start succeeds") << 0 << 0 << false;
    QTest::newRow("the first start fails") << 1 << 1 << false;
    QTest::newRow("the second start fails") << 2 << 1 << false;
    QTest::newRow("the third on fail") << 3 << -1 << false;
    QTest::newRow("every start fails") << 1 << -1 << false;
    QTest::newRow("the system gives no thread") << 0 << 0 << true;
}

Refusal fetchRefusal()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(bool, system);
    return {first, count, system};
}

}

class TestParallel : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ThreadStarts::failNone(); }

    // A start that fails reports it, and its work never runs.
    void startThreadReportsARefusal_data() { addRefusalRows(); }
    void startThreadReportsARefusal()
    {
        const Refusal refusal = fetchRefusal();
        Refusing refusing(refusal);
        std::atomic<int> ran{0};
        std::vector<bool> started;
        for (int i = 1; i <= 4; ++i) {
            JoiningThread t;
            started.push_back(t.start([&ran] { ran.fetch_add(1); }));
            QCOMPARE(t.started(), bool(started.back()));
            t.join();
        }
        int expectedRuns = 0;
        for (int i = 1; i <= 4; ++i) {
            const bool fails = refusal.system
                               || (refusal.first > 0 && i >= refusal.first
                                   && (refusal.count < 0 || i < refusal.first + refusal.count));
            QCOMPARE(bool(started[size_t(i - 1)]), !fails);
            expectedRuns += fails ? 0 : 1;
        }
        QCOMPARE(ran.load(), expectedRuns);
    }

    // Every part runs once, on whatever threads could be had; the call returns when all
    // are done, and a pool that got no thread waits for nothing.
    void partsRunWhateverStartsFail_data() { addRefusalRows(); }
    void partsRunWhateverStartsFail()
    {
        Refusing refusing(fetchRefusal());
        WorkerPool pool(3);
        constexpr int kParts = 7;
        std::array<std::atomic<int>, kParts> runs = {};
        for (int round = 0; round < 3; ++round) {
            runInParts(&pool, kParts, [&](int part) {
                runs[size_t(part)].fetch_add(1);
                QThread::usleep(200);
            });
        }
        for (const std::atomic<int> &r : runs)
            QCOMPARE(r.load(), 3);
        // The pool counts a job done once its thread is back from it, which may be a
        // moment after the call returned: nothing it was given is left waiting.
        QVERIFY(pool.waitForDone(kPatienceMs));
    }

    // Jobs given to a pool run once each, at once or after the others, or the caller is told
    // to run them itself; waiting for the pool never waits for a job that did not start.
    void poolJobsRunOrComeBack_data() { addRefusalRows(); }
    void poolJobsRunOrComeBack()
    {
        Refusing refusing(fetchRefusal());
        std::atomic<int> ran{0};
        int cameBack = 0;
        {
            WorkerPool pool(2);
            for (int i = 0; i < 6; ++i) {
                if (!pool.start([&ran] {
                        QThread::usleep(500);
                        ran.fetch_add(1);
                    }))
                    ++cameBack;
            }
            for (int i = 0; i < 3; ++i) {
                if (!pool.tryStart([&ran] { ran.fetch_add(1); }))
                    ++cameBack;
            }
            QVERIFY(pool.waitForDone(-1));
            QCOMPARE(ran.load() + cameBack, 9);
        }  // joins whatever threads it got
        QCOMPARE(ran.load() + cameBack, 9);
    }

    // At most `threads` threads work at once, the caller among them, and every item is
    // done once whatever the starts do.
    void itemsOnBoundedThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("failFrom");
        QTest::newRow("one thread: the caller's alone") << 1 << 0;
        QTest::newRow("two threads") << 2 << 0;
        QTest::newRow("four threads") << 4 << 0;
        QTest::newRow("four threads, the second start fails on") << 4 << 2;
        QTest::newRow("four threads, none to be had") << 4 << 1;
    }
    void itemsOnBoundedThreads()
    {
        QFETCH(int, threads);
        QFETCH(int, failFrom);
        if (failFrom > 0)
            ThreadStarts::failFrom(failFrom);
        else
            ThreadStarts::failNone();
        constexpr int kItems = 12;
        std::array<std::atomic<int>, kItems> runs = {};
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::atomic<int> atOnce{0};
        std::atomic<int> most{0};
        runOnThreads(threads, kItems, [&](int item) {
            const int now = atOnce.fetch_add(1) + 1;
            int m = most.load();
            while (now > m && !most.compare_exchange_weak(m, now)) {
            }
            QThread::usleep(300);
            runs[size_t(item)].fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
            atOnce.fetch_sub(1);
        });
        for (const std::atomic<int> &r : runs)
            QCOMPARE(r.load(), 1);
        QVERIFY(most.load() <= threads);
        QVERIFY(int(seen.size()) <= threads);
        QCOMPARE(ThreadStarts::tried(), threads - 1);
        if (threads == 1 || failFrom == 1)
            QCOMPARE(seen, (std::set<std::thread::id>{std::this_thread::get_id()}));
    }

    // A part that throws, on the caller's thread or another: the other parts are still
    // waited for, and the exception comes out of the call.
    void aThrowingPartIsWaitedForAndPassedOn_data()
    {
        QTest::addColumn<bool>("inParts");
        QTest::addColumn<int>("throwing");
        QTest::newRow("in parts, the caller's part") << true << 0;
        QTest::newRow("in parts, a part beside it") << true << 2;
        QTest::newRow("on threads, the first item") << false << 0;
        QTest::newRow("on threads, an item beside it") << false << 2;
    }
    void aThrowingPartIsWaitedForAndPassedOn()
    {
        QFETCH(bool, inParts);
        QFETCH(int, throwing);
        WorkerPool pool(4);
        std::atomic<int> finished{0};
        const auto work = [&](int part) {
            if (part == throwing)
                throw std::runtime_error("part failed");
            QThread::msleep(30);
            finished.fetch_add(1);
        };
        bool caught = false;
        try {
            if (inParts)
                runInParts(&pool, 4, work);
            else
                runOnThreads(4, 4, work);
        } catch (const std::runtime_error &) {
            caught = true;
        }
        QVERIFY(caught);
        QCOMPARE(finished.load(), 3);
    }

    // A thread's start meets a heap that refuses Qt's record of the thread from one of its
    // allocations on (Qt ends the process when one of the later ones fails): the record is
    // made all the same, and the job runs on the thread and makes its Qt objects. In a
    // forked child, so that a crash is seen as one.
    void aThreadsRecordIsMadeWhenTheHeapRefusesIt_data()
    {
        QTest::addColumn<int>("first");
        for (int first = 1; first <= 4; ++first)
            QTest::addRow("refused from allocation %d", first) << first;
    }
    void aThreadsRecordIsMadeWhenTheHeapRefusesIt()
    {
        QFETCH(int, first);
        if (kAddressSanitized)
            QSKIP("an AddressSanitizer build keeps the sanitizer's operator new, which has no such seam");
        const ChildEnd end = inForkedChild([first] {
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<bool> ranOnItsThread{false};
            ThreadStarts::refuseRecordMemoryFrom(first);
            bool taken = false;
            {
                WorkerPool pool(1);
                taken = pool.tryStart([&] {
                    QObject made;
                    ranOnItsThread.store(std::this_thread::get_id() != caller && made.thread() == QThread::currentThread());
                });
                pool.waitForDone(-1);
            }
            ThreadStarts::refuseRecordMemoryFrom(0);
            return !taken ? 3 : !ranOnItsThread.load() ? 4 : 0;
        });
        QVERIFY2(end.ended && end.exited, qPrintable(QStringLiteral("ended by signal %1").arg(end.signal)));
        QVERIFY2(end.code != 3, "the start was refused");
        QVERIFY2(end.code != 4, "the job did not run on its own thread");
        QCOMPARE(end.code, 0);
    }

    // Records made while the heap refuses them hold what they took of the reserve as long
    // as their threads: once it is all held, a start is refused (never a crash), and when
    // the threads have ended, starts go through again.
    void aStartFindingTheReserveHeldIsRefused()
    {
        if (kAddressSanitized)
            QSKIP("an AddressSanitizer build keeps the sanitizer's operator new, which has no such seam");
        const ChildEnd end = inForkedChild([] {
            constexpr int kMost = 64;
            ThreadStarts::refuseRecordMemoryFrom(1);
            std::atomic<bool> release{false};
            std::atomic<int> running{0};
            int taken = 0;
            bool refused = false;
            {
                WorkerPool pool(kMost);
                while (taken < kMost) {
                    // Each job keeps its thread, so that the next one needs a thread of its own.
                    if (!pool.tryStart([&] {
                            running.fetch_add(1);
                            while (!release.load())
                                QThread::usleep(100);
                        })) {
                        refused = true;
                        break;
                    }
                    ++taken;
                    while (running.load() < taken)
                        QThread::usleep(100);
                }
                release.store(true);
            }  // joins the threads, whose records go with them
            std::atomic<bool> ranAgain{false};
            bool takenAgain = false;
            {
                WorkerPool pool(1);
                takenAgain = pool.tryStart([&] { ranAgain.store(true); });
                pool.waitForDone(-1);
            }
            ThreadStarts::refuseRecordMemoryFrom(0);
            return !refused ? 3 : taken == 0 ? 4 : !(takenAgain && ranAgain.load()) ? 5 : 0;
        });
        QVERIFY2(end.ended && end.exited, qPrintable(QStringLiteral("ended by signal %1").arg(end.signal)));
        QVERIFY2(end.code != 3, "every start went through, with no reserve left for its record");
        QVERIFY2(end.code != 4, "the first start was refused");
        QVERIFY2(end.code != 5, "no start went through after the threads ended");
        QCOMPARE(end.code, 0);
    }

    // A pool whose thread is busy is given a job when no memory is left, not even for the
    // start of a thread: the job is not taken (the caller is told, or std::bad_alloc), and
    // it never runs later, when it would find its caller gone. In a fresh process with one
    // malloc arena, whose address space is bound to what it holds and whose heap is used
    // up to its last bytes.
    void noJobIsLeftWhenMemoryRunsOut()
    {
        static const char variable[] = "TAMRELO_POOL_MEMORY_CHILD";
        IN_A_FRESH_PROCESS_UNDER_A_BOUND(variable);
        std::atomic<bool> busy{false};
        std::atomic<bool> release{false};
        std::atomic<bool> lateRun{false};
        WorkerPool pool(2);
        QVERIFY(pool.start([&] {
            busy.store(true);
            while (!release.load())
                QThread::usleep(100);
        }));
        while (!busy.load())
            QThread::usleep(100);
        std::vector<void *> held;
        held.reserve(1 << 20);
        QVERIFY(boundAddressSpace(0));
        for (size_t size = size_t(1) << 20; size >= 8; size /= 2) {
            while (held.size() < held.capacity()) {
                void *p = std::malloc(size);
                if (!p)
                    break;
                held.push_back(p);
            }
        }
        bool taken = false;
        bool threw = false;
        try {
            taken = pool.tryStart([&lateRun] { lateRun.store(true); });
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        for (void *p : held)
            std::free(p);
        QVERIFY(boundAddressSpace(-1));
        release.store(true);
        QVERIFY(pool.waitForDone(-1));
        QVERIFY2(!taken, "a thread was started without memory");
        QVERIFY2(!lateRun.load(), threw ? "the job ran after std::bad_alloc" : "the job ran after it came back");
    }
};

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
