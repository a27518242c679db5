// The helper that runs a test function again in fresh processes (as the tests under an
// address-space bound do): how it tells a child that passed from one that failed, crashed
// or hung, one child or many at once. A child that hangs is stopped well before Qt Test's
// limit for the function would end the whole program, and is reported with the stacks of
// its threads.
#include "addressspace.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

const char kChildVariable[] = "TAMRELO_FRESH_PROCESS_CHILD";
const char kGrandchildVariable[] = "TAMRELO_FRESH_PROCESS_GRANDCHILD";

enum class Child { Passes, WritesMuchAndPasses, Fails, Crashes, Hangs };

// A thread beside the hung one, waiting as well. (The waits are not the functions' last
// calls, which would leave no frame of theirs on the stack.)
Q_NEVER_INLINE int waitsBesideIt(QSemaphore *never)
{
    never->acquire();
    return never->available();
}

// Hangs as a window does whose paint waits for a thread that never came: the main thread
// waits on a semaphore that nothing releases.
Q_NEVER_INLINE int waitsForAThreadThatNeverCame()
{
    static QSemaphore never;
    std::thread beside(waitsBesideIt, &never);
    beside.detach();
    never.acquire();
    return never.available();
}

}

class TestFreshProcess : public QObject {
    Q_OBJECT
private slots:
    void childEnds_data();
    void childEnds();
    void aHangFailsTheFunctionInALine();
    void limitsLeaveTimeForTheReport_data();
    void limitsLeaveTimeForTheReport();
};

void TestFreshProcess::childEnds_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("count");
    QTest::newRow("passes") << int(Child::Passes) << 1;
    QTest::newRow("passes, 12 at once") << int(Child::Passes) << 12;
    QTest::newRow("writes much and passes, 12 at once") << int(Child::WritesMuchAndPasses) << 12;
    QTest::newRow("fails") << int(Child::Fails) << 1;
    QTest::newRow("crashes") << int(Child::Crashes) << 1;
    QTest::newRow("hangs") << int(Child::Hangs) << 1;
    QTest::newRow("hangs, 12 at once") << int(Child::Hangs) << 12;
}

void TestFreshProcess::childEnds()
{
    QFETCH(int, behaviour);
    QFETCH(int, count);
    const Child what = Child(behaviour);
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        switch (what) {
        case Child::Passes:
            return;
        case Child::WritesMuchAndPasses: {
            // More than a pipe holds, by far.
            const QByteArray line(1023, 'x');
            for (int i = 0; i < 4096; ++i)
                std::printf("%s\n", line.constData());
            std::fflush(stdout);
            return;
        }
        case Child::Fails:
            QFAIL("failed on purpose");
        case Child::Crashes:
            std::abort();
        case Child::Hangs:
            std::printf("pid %lld\n", static_cast<long long>(getpid()));
            std::fflush(stdout);
            waitsForAThreadThatNeverCame();
            return;
        }
        return;
    }
    // A child that hangs is given a short time: it never ends anyway.
    const qint64 limit = what == Child::Hangs ? loadScaledMs(3000, freshProcessLimitMs()) : freshProcessLimitMs();
    const QStringList failures = failuresInFreshProcesses(kChildVariable, count, limit);
    QCOMPARE(failures.size(), count);
    for (int i = 0; i < count; ++i) {
        const QString &failure = failures.at(i);
        const QString which = QStringLiteral("child %1: ").arg(i);
        switch (what) {
        case Child::Passes:
        case Child::WritesMuchAndPasses:
            QVERIFY2(failure.isEmpty(), qPrintable(which + failure));
            break;
        case Child::Fails:
            QVERIFY2(failure.startsWith(
                         QLatin1String("the child failed: FAIL!  : TestFreshProcess::childEnds(fails) failed on purpose\n")),
                     qPrintable(which + failure));
            break;
        case Child::Crashes:
            QVERIFY2(failure.startsWith(QStringLiteral("the child crashed (signal %1):\n").arg(SIGABRT)),
                     qPrintable(which + failure));
            break;
        case Child::Hangs: {
            // One line says what happened; the stacks and the output follow.
            QVERIFY2(failure.startsWith(QLatin1String("the child hung: it had not ended after ")),
                     qPrintable(which + failure));
            QVERIFY2(failure.section(QLatin1Char('\n'), 0, 0).endsWith(QLatin1String("and was stopped. Its threads:")),
                     qPrintable(which + failure));
            if (i > 0) {
                QVERIFY2(failure.contains(QLatin1String("Its threads:\n(stacks are taken of the first child that hung only)\n")),
                         qPrintable(which + failure));
            }
            // It is gone.
            const QString pidLine = failure.section(QLatin1String("\npid "), 1).section(QLatin1Char('\n'), 0, 0);
            bool ok = false;
            const pid_t pid = pid_t(pidLine.toLongLong(&ok));
            QVERIFY2(ok && pid > 0, qPrintable(which + failure));
            errno = 0;
            QVERIFY2(kill(pid, 0) == -1 && errno == ESRCH, qPrintable(which + failure));
            break;
        }
        }
    }
    if (what != Child::Hangs)
        return;
    // The stacks of the first, every thread's: where the main thread waits, and the thread
    // beside it.
    const QString &first = failures.first();
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()) {
        QVERIFY2(first.contains(QLatin1String("(no stacks: gdb is not installed)")), qPrintable(first));
        QSKIP("gdb is not installed: the stacks of a hung child cannot be taken");
    }
    QVERIFY2(first.contains(QLatin1String("waitsForAThreadThatNeverCame")), qPrintable(first));
    QVERIFY2(first.contains(QLatin1String("waitsBesideIt")), qPrintable(first));
}

// A test function whose fresh process hangs fails with one line that says so, the hung
// process's stacks and output in the log before it; the test program goes on.
void TestFreshProcess::aHangFailsTheFunctionInALine()
{
    if (qEnvironmentVariableIsSet(kGrandchildVariable)) {
        waitsForAThreadThatNeverCame();
        return;
    }
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        VERIFY_FRESH_PROCESS_PASSED(failureInFreshProcess(kGrandchildVariable, loadScaledMs(3000, freshProcessLimitMs())));
        return;
    }
    // The test program that ran the function, in a fresh process of its own.
    const QString failure = failureInFreshProcess(kChildVariable);
    const QString function = QStringLiteral("TestFreshProcess::aHangFailsTheFunctionInALine()");
    const QStringList lines = failure.split(QLatin1Char('\n'));
    QVERIFY2(lines.first().startsWith(QStringLiteral("the child failed: FAIL!  : %1 the child hung: it had not ended after ")
                                          .arg(function)),
             qPrintable(failure));
    QVERIFY2(lines.first().endsWith(QLatin1String(" and was stopped. Its threads:")), qPrintable(failure));
    const qsizetype warning = lines.indexOf(QRegularExpression(
        QStringLiteral("QWARN  : %1 the child hung: .* and was stopped. Its threads:").arg(QRegularExpression::escape(function))));
    QVERIFY2(warning > 0, qPrintable(failure));
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        QSKIP("gdb is not installed: the stacks of a hung child cannot be taken");
    const qsizetype fail = lines.indexOf(QRegularExpression(QStringLiteral("FAIL!  : .*")), warning);
    QVERIFY2(fail > warning, qPrintable(failure));
    QVERIFY2(lines.mid(warning, fail - warning).join(QLatin1Char('\n')).contains(QLatin1String("waitsForAThreadThatNeverCame")),
             qPrintable(failure));
}

// Whatever Qt Test's limit for a function, a hung child is stopped and its stacks taken
// within it.
void TestFreshProcess::limitsLeaveTimeForTheReport_data()
{
    QTest::addColumn<QByteArray>("functionLimit");
    QTest::addColumn<qint64>("limitMs");
    QTest::newRow("Qt Test's five minutes") << QByteArray() << qint64(300000);
    QTest::newRow("not a number") << QByteArray("soon") << qint64(300000);
    QTest::newRow("a minute") << QByteArray("60000") << qint64(60000);
    QTest::newRow("20 s") << QByteArray("20000") << qint64(20000);
    QTest::newRow("an hour") << QByteArray("3600000") << qint64(3600000);
}

void TestFreshProcess::limitsLeaveTimeForTheReport()
{
    QFETCH(QByteArray, functionLimit);
    QFETCH(qint64, limitMs);
    const QByteArray before = qgetenv("QTEST_FUNCTION_TIMEOUT");
    const bool wasSet = qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT");
    if (functionLimit.isNull())
        qunsetenv("QTEST_FUNCTION_TIMEOUT");
    else
        qputenv("QTEST_FUNCTION_TIMEOUT", functionLimit);
    const qint64 function = testFunctionLimitMs();
    const qint64 child = freshProcessLimitMs();
    const qint64 stacks = hungProcessStacksLimitMs();
    if (wasSet)
        qputenv("QTEST_FUNCTION_TIMEOUT", before);
    else
        qunsetenv("QTEST_FUNCTION_TIMEOUT");
    QCOMPARE(function, limitMs);
    QVERIFY(child > 0 && stacks > 0);
    // With a quarter of the function's time left over, for what it does before and after.
    QVERIFY2(child + stacks <= function * 3 / 4, qPrintable(QStringLiteral("%1 + %2 of %3 ms").arg(child).arg(stacks).arg(function)));
}

QTEST_GUILESS_MAIN(TestFreshProcess)
#include "tst_freshprocess.moc"
