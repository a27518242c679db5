#pragma once

#include "addresssanitizer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QThread>
#include <QtGlobal>

#include <csignal>
#include <functional>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// How a child process ended: its exit code, or the signal that ended it; neither when it
// did not end in time (it is killed then).
struct ChildEnd {
    bool ended = false;
    bool exited = false;
    int code = -1;
    int signal = 0;
};

// Runs `work` in a forked child and ends the child with its result, so that what an
// address-space bound does to it cannot end the test: a crash ends the child at once, as
// itself (the test's own handler would look for a debugger). A child that fails badly may
// also never end: it is waited for at most `timeoutMs`.
inline ChildEnd inForkedChild(const std::function<int()> &work, int timeoutMs = 120000)
{
    ChildEnd end;
    const pid_t child = fork();
    if (child == 0) {
        for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
            std::signal(sig, SIG_DFL);
        _exit(work());
    }
    if (child < 0)
        return end;
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < timeoutMs)
        QThread::msleep(50);
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return end;
    }
    end.ended = true;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// Runs the current test function, on its current data row alone, again in a fresh process
// with `variable` set in its environment: the test does its work there when it finds it
// set. A fresh process, not a forked copy: a copy keeps the malloc arenas of this one's
// threads, and what they hold in reserve is had past any address-space bound. For the same
// reason the process keeps to one arena. Without the crash handler, a crash is reported as
// such and no debugger is started under the bound. An empty result when the child passed;
// else what went wrong, with the child's output.
inline QString failureInFreshProcess(const char *variable, int timeoutMs = 300000)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-nocrashhandler"), row.isEmpty() ? function : function + QLatin1Char(':') + row});
    if (!child.waitForStarted())
        return QStringLiteral("the child did not start");
    // A child that fails badly may also never end.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("the child did not end:\n") + QString::fromLocal8Bit(child.readAll());
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("the child crashed:\n") + output;
    // The function ran and passed, not merely nothing failed (a row that is not there).
    bool passed = false;
    const QString ran = QLatin1String("::") + function + QLatin1Char('(');
    for (const QString &line : output.split(QLatin1Char('\n')))
        passed = passed || (line.startsWith(QLatin1String("PASS   : ")) && line.contains(ran));
    return child.exitCode() == 0 && passed ? QString() : output;
}

// Opens a test function whose work runs in a fresh process under an address-space bound:
// in the test's own process it runs the function there (failureInFreshProcess, with
// `variable` set) and returns with the result; in that fresh process it lets the function
// go on. An AddressSanitizer build skips, as it cannot run under such a bound.
#define IN_A_FRESH_PROCESS_UNDER_A_BOUND(variable)                                                  \
    do {                                                                                            \
        if (!qEnvironmentVariableIsSet(variable)) {                                                 \
            if (kAddressSanitized)                                                                  \
                QSKIP("an AddressSanitizer build cannot run under an address-space limit");         \
            const QString failure_ = failureInFreshProcess(variable);                               \
            QVERIFY2(failure_.isEmpty(), qPrintable(failure_));                                     \
            return;                                                                                 \
        }                                                                                           \
    } while (false)

// How a fresh process under a bound ended, and what it wrote.
struct BoundRun {
    bool ended = false;    // in time (else it was killed)
    bool crashed = false;  // by a signal
    int exitCode = -1;
    QString output;
};

// Runs `program` with `arguments` in a fresh process whose address space is bound from its
// very start to `limit` bytes, as prlimit bounds a program: the bound holds for everything
// the process maps, its malloc arenas and its threads' stacks included. The process may
// lift the bound again (boundAddressSpace(-1)).
inline BoundRun runBoundFromStart(const QString &program, const QStringList &arguments, qint64 limit,
                                  int timeoutMs = 120000)
{
    BoundRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([limit] {
        const rlimit bound{rlim_t(limit), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &bound);
    });
    child.start(program, arguments);
    if (!child.waitForStarted())
        return run;
    run.ended = child.waitForFinished(timeoutMs);
    if (!run.ended) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    run.crashed = run.ended && child.exitStatus() != QProcess::NormalExit;
    run.exitCode = run.ended && !run.crashed ? child.exitCode() : -1;
    return run;
}
