// Growing series: what they hold survives every way they grow (as any vector, by a move
// to an allocation of their own, into room guessed too large to be had), and a growth
// that cannot have its memory says so and leaves the series as it was. The limits are
// real: a child process under setrlimit(RLIMIT_AS).
#include "platform/largepages.h"

#include "addresssanitizer.h"

#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr qsizetype MiB = qsizetype(1) << 20;

qint16 valueAt(qsizetype i)
{
    return qint16(i * 7919 % 65521);
}

// Appends n values through growSeries in blocks of `block`; false when a growth failed.
// `moves` counts the times the series moved to other storage.
bool appendGrowing(QVector<qint16> &v, SeriesFaults &faults, qsizetype n, qsizetype block, qsizetype expected,
                   int *moves = nullptr)
{
    for (qsizetype done = 0; done < n;) {
        const qsizetype more = qMin(block, n - done);
        const qint16 *before = v.constData();
        if (!growSeries(v, more, faults, expected))
            return false;
        if (moves && v.constData() != before)
            ++*moves;
        const qsizetype capacity = v.capacity();
        for (qsizetype i = 0; i < more; ++i)
            v.append(valueAt(v.size()));
        if (v.capacity() != capacity)  // the room was there: no growth of the vector's own
            return false;
        done += more;
    }
    return true;
}

bool holdsValues(const QVector<qint16> &v, qsizetype n)
{
    if (v.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (v.at(i) != valueAt(i))
            return false;
    }
    return true;
}

} // namespace

class TestLargePages : public QObject {
    Q_OBJECT

private slots:
    void growthKeepsTheSeries_data();
    void growthKeepsTheSeries();
    void growthThatCannotBeHad();
    void sharedStorageKeepsItsValues();
};

// A series whose storage another vector shares moves without giving its pages back.
void TestLargePages::sharedStorageKeepsItsValues()
{
    QVector<qint16> v;
    SeriesFaults faults;
    QVERIFY(appendGrowing(v, faults, 3 * MiB, 4096, 0));
    const QVector<qint16> other = v;
    QVERIFY(growSeries(v, v.capacity(), faults, 0));
    QVERIFY(holdsValues(other, 3 * MiB));
    QVERIFY(holdsValues(v, 3 * MiB));
}

void TestLargePages::growthKeepsTheSeries_data()
{
    QTest::addColumn<qsizetype>("values");
    QTest::addColumn<qsizetype>("block");
    QTest::addColumn<qsizetype>("expected");
    QTest::addColumn<int>("mostMoves");  // -1: any number
    QTest::newRow("small, as any vector") << qsizetype(100000) << qsizetype(640) << qsizetype(0) << -1;
    QTest::newRow("moves while doubling") << 20 * MiB << qsizetype(8192) << qsizetype(0) << -1;
    // A fresh series takes a small vector's room, and once it outgrows that, its guess.
    QTest::newRow("a small room, then the guess") << 20 * MiB << qsizetype(8192) << 24 * MiB << 2;
    QTest::newRow("just past a small room, then the guess") << qsizetype(300000) << qsizetype(128) << 24 * MiB << 2;
    QTest::newRow("small series, its first room only") << qsizetype(100000) << qsizetype(128) << 24 * MiB << 1;
    QTest::newRow("guess too small, then doubling") << 20 * MiB << qsizetype(8192) << 2 * MiB << -1;
    QTest::newRow("blocks larger than a move's step") << 12 * MiB << 3 * MiB << qsizetype(0) << -1;
}

void TestLargePages::growthKeepsTheSeries()
{
    QFETCH(qsizetype, values);
    QFETCH(qsizetype, block);
    QFETCH(qsizetype, expected);
    QFETCH(int, mostMoves);
    QVector<qint16> v;
    SeriesFaults faults;
    int moves = 0;
    QVERIFY(appendGrowing(v, faults, values, block, expected, &moves));
    QVERIFY(holdsValues(v, values));
    if (mostMoves >= 0)
        QVERIFY2(moves <= mostMoves, qPrintable(QStringLiteral("%1 moves").arg(moves)));
    // The faulted-in room never runs past the allocation, nor far ahead of the data (half
    // of it, and the large page it ends in).
    QVERIFY(faults.bytes <= v.capacity() * qsizetype(sizeof(qint16)));
    QVERIFY(faults.bytes <= values * qsizetype(sizeof(qint16)) * 3 / 2 + kSeriesFaultAheadBytes + 2 * MiB);
}

void TestLargePages::growthThatCannotBeHad()
{
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGABRT, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
        QVector<qint16> v;
        SeriesFaults faults;
        // 8 MiB of values, then a limit that leaves 64 MiB of address space.
        if (!appendGrowing(v, faults, 4 * MiB, 4096, 0))
            _exit(10);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        FILE *status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || std::fscanf(status, "%lu", &pages) != 1)
            _exit(11);
        std::fclose(status);
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(64 * MiB);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(12);
        // A guess beyond the limit is let go of; what the limit allows still grows.
        if (!appendGrowing(v, faults, 4 * MiB, 4096, 512 * MiB))
            _exit(13);
        // 256 MiB more cannot be had: false, and the series as it was.
        if (growSeries(v, 128 * MiB, faults, 0))
            _exit(14);
        _exit(holdsValues(v, 8 * MiB) ? 0 : 15);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_APPLESS_MAIN(TestLargePages)
#include "tst_largepages.moc"
