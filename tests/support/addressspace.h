#pragma once

#include "addresssanitizer.h"
#include "machineload.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtGlobal>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/prctl.h>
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
// also never end: it is waited for at most `timeoutMs`. The copy has none of this
// process's threads, though it holds their records (those of Qt's painting among them):
// `work` must not wait on one.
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

// How long Qt Test lets one test function (one data row) run before it ends the whole
// test program: QTEST_FUNCTION_TIMEOUT, as Qt Test reads it, or five minutes.
inline qint64 testFunctionLimitMs()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
    return ok && limit > 0 ? limit : 5 * 60 * 1000;
}

// How long a fresh process of a test function may run before it is taken for hung: a
// minute on an idle machine, more on a loaded one, and always well within the function's
// own limit, with the time to take the hung process's stacks and report it left over.
inline qint64 freshProcessLimitMs()
{
    return loadScaledMs(60000, testFunctionLimitMs() / 2);
}

// How long taking the stacks of a hung process may last.
inline qint64 hungProcessStacksLimitMs()
{
    return loadScaledMs(30000, testFunctionLimitMs() / 4);
}

// The backtraces of every thread of the running process `pid`, as gdb takes them in batch
// mode (it attaches, stops the process and lets it go again), within `limitMs`; else what
// kept them from being taken.
inline QString threadStacksOf(qint64 pid, qint64 limitMs)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return QStringLiteral("(no stacks: gdb is not installed)");
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
                         QStringLiteral("-ex"), QStringLiteral("set pagination off"), QStringLiteral("-ex"),
                         QStringLiteral("thread apply all bt")});
    if (!debugger.waitForStarted())
        return QStringLiteral("(no stacks: gdb did not start)");
    if (!debugger.waitForFinished(int(limitMs))) {
        debugger.kill();
        debugger.waitForFinished();
        return QStringLiteral("(no stacks: gdb took more than %1 s)").arg(limitMs / 1000);
    }
    QStringList stacks;
    for (const QString &line : QString::fromLocal8Bit(debugger.readAll()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("[New LWP")))
            stacks.append(line);
    }
    return stacks.join(QLatin1Char('\n')).trimmed();
}

// Runs the current test function, on its current data row alone, again in `count` fresh
// processes at once, with `variable` set in their environment: the test does its work
// there when it finds it set. A fresh process, not a forked copy: a copy keeps the malloc
// arenas of this one's threads, and what they hold in reserve is had past any address-space
// bound. For the same reason each process keeps to one arena. Without the crash handler, a
// crash is reported as such and no debugger is started under the bound. A process that has
// not ended after `limitMs` hangs: the stacks of its threads are taken and it is stopped,
// well before Qt Test would end this whole program for the function's time. For each
// process, empty when it passed; else what went wrong, with its output.
inline QStringList failuresInFreshProcesses(const char *variable, int count, qint64 limitMs = freshProcessLimitMs())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=1"));
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    const QStringList arguments{QStringLiteral("-nocrashhandler"),
                                row.isEmpty() ? function : function + QLatin1Char(':') + row};
    // Each writes to a file, not a pipe: one that writes much never waits on this one, which
    // waits on another.
    QTemporaryDir outputs;
    QStringList failures;
    if (!outputs.isValid()) {
        for (int i = 0; i < count; ++i)
            failures.append(QStringLiteral("no folder for the children's output"));
        return failures;
    }
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<QProcess>();
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->setStandardOutputFile(outputs.filePath(QString::number(i)));
        // gdb may attach to it where the kernel lets only a process's ancestors do so.
        child->setChildProcessModifier([] { prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0); });
        child->start(QCoreApplication::applicationFilePath(), arguments);
        children.push_back(std::move(child));
    }
    const QDeadlineTimer deadline(limitMs);
    bool tookStacks = false;
    for (int i = 0; i < count; ++i) {
        QProcess &child = *children[size_t(i)];
        const auto output = [&] {
            QFile file(outputs.filePath(QString::number(i)));
            return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
        };
        if (!child.waitForStarted()) {
            failures.append(QStringLiteral("the child did not start"));
            continue;
        }
        if (!child.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            // The first one's stacks tell where they hang; the others' would take the time.
            const QString stacks = tookStacks ? QStringLiteral("(stacks are taken of the first child that hung only)")
                                              : threadStacksOf(child.processId(), hungProcessStacksLimitMs());
            tookStacks = true;
            child.kill();
            child.waitForFinished();
            failures.append(QStringLiteral("the child hung: it had not ended after %1 s and was stopped. "
                                           "Its threads:\n%2\nIts output:\n%3")
                                .arg(limitMs / 1000.0, 0, 'f', 1)
                                .arg(stacks, output()));
            continue;
        }
        const QString out = output();
        if (child.exitStatus() != QProcess::NormalExit) {
            failures.append(QStringLiteral("the child crashed (signal %1):\n").arg(child.exitCode()) + out);
            continue;
        }
        // The function ran and passed, not merely nothing failed (a row that is not there).
        bool passed = false;
        QString failed;
        const QString ran = QLatin1String("::") + function + QLatin1Char('(');
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            passed = passed || (line.startsWith(QLatin1String("PASS   : ")) && line.contains(ran));
            if (failed.isEmpty() && line.startsWith(QLatin1String("FAIL!  : ")))
                failed = line;
        }
        if (child.exitCode() == 0 && passed)
            failures.append(QString());
        else if (!failed.isEmpty())
            failures.append(QStringLiteral("the child failed: ") + failed + QLatin1Char('\n') + out);
        else
            failures.append(QStringLiteral("the child did not pass the function (exit code %1):\n").arg(child.exitCode())
                            + out);
    }
    return failures;
}

// The same in one fresh process: an empty result when it passed; else what went wrong.
inline QString failureInFreshProcess(const char *variable, qint64 limitMs = freshProcessLimitMs())
{
    return failuresInFreshProcesses(variable, 1, limitMs).value(0);
}

// Fails the test function when `failure` (what failuresInFreshProcesses says of a child)
// is not empty: with its first line, which says what happened, and the whole of it (a hung
// child's stacks, a child's output) written to the log just before, where Qt Test does not
// cut it short as it does a failure's message.
#define VERIFY_FRESH_PROCESS_PASSED(failure)                                                        \
    do {                                                                                            \
        const QString failure__ = (failure);                                                        \
        if (!failure__.isEmpty()) {                                                                 \
            qWarning().noquote() << failure__;                                                      \
            QFAIL(qPrintable(failure__.section(QLatin1Char('\n'), 0, 0)));                          \
        }                                                                                           \
    } while (false)

// Opens a test function whose work runs in a fresh process under an address-space bound:
// in the test's own process it runs the function there (failureInFreshProcess, with
// `variable` set) and returns with the result; in that fresh process it lets the function
// go on. An AddressSanitizer build skips, as it cannot run under such a bound.
#define IN_A_FRESH_PROCESS_UNDER_A_BOUND(variable)                                                  \
    do {                                                                                            \
        if (!qEnvironmentVariableIsSet(variable)) {                                                 \
            if (kAddressSanitized)                                                                  \
                QSKIP("an AddressSanitizer build cannot run under an address-space limit");         \
            VERIFY_FRESH_PROCESS_PASSED(failureInFreshProcess(variable));                           \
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
