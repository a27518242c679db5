// One conversion in a process of its own, for tests that bound the process from its start
// (as prlimit does) and look at how it ends: no test harness runs in it, whose own threads
// could not start under such a bound.
//   tamrelo-conversion-child KIND INPUT OUTDIR LOG
// KIND: raw-edf-eeg, raw-edf-ecg, raw-wav-eeg or edf-edf-eeg. It writes "started" to
// standard error once the process is up, then converts, lifts the bound and writes LOG:
// "finished" or "stopped", then the conversion's log lines. Exit code 0 when LOG was
// written. A crash writes how the process died to standard error first: the signal, the
// address, the thread, the process's address space and stack, and a raw backtrace.
#include "addressspace.h"
#include "convert/conversionengine.h"
#include "scriptedconversionhost.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Only what a signal handler may call: write(2) of what it has at hand.
void say(const char *text)
{
    for (size_t done = 0, size = std::strlen(text); done < size;) {
        const ssize_t n = write(STDERR_FILENO, text + done, size - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void sayNumber(unsigned long value, unsigned base)
{
    char digits[24];
    char *at = digits + sizeof digits;
    *--at = '\0';
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    say(base == 16 ? "0x" : "");
    say(at);
}

// The lines of a /proc file that hold `key`.
void sayLinesOf(const char *path, const char *key)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return;
    char line[512];
    size_t used = 0;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (used + 1 < sizeof line)
            line[used++] = c;
        if (c != '\n')
            continue;
        line[used] = '\0';
        if (std::strstr(line, key))
            say(line);
        used = 0;
    }
    close(fd);
}

void sayHowItDied(int sig, siginfo_t *info, void *)
{
    say("\nended by signal ");
    sayNumber(unsigned(sig), 10);
    say(" (");
    say(sigabbrev_np(sig));
    say(") code ");
    sayNumber(unsigned(info->si_code), 10);
    say(" at ");
    sayNumber(reinterpret_cast<unsigned long>(info->si_addr), 16);
    const long thread = syscall(SYS_gettid);
    say(thread == getpid() ? " on the main thread " : " on thread ");
    sayNumber(unsigned(thread), 10);
    say("\n");
    sayLinesOf("/proc/self/status", "Vm");
    sayLinesOf("/proc/self/maps", "[stack]");
    sayLinesOf("/proc/self/limits", "address space");
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // SA_RESETHAND: the signal ends the process as it would have.
    raise(sig);
}

// Set up before the process is bound to need nothing later: the handler's own stack (a
// stack overflow or a stack that cannot grow leaves none), and the unwinder loaded.
void sayWhenItCrashes()
{
    static char handlerStack[64 * 1024];
    const stack_t stack{handlerStack, 0, sizeof handlerStack};
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = sayHowItDied;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
        sigaction(sig, &action, nullptr);
    void *frame[1];
    backtrace(frame, 1);
}

} // namespace

int main(int argc, char **argv)
{
    sayWhenItCrashes();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: tamrelo-conversion-child KIND INPUT OUTDIR LOG\n");
        return 2;
    }
    const QString kind = args.at(1);
    std::fputs("started\n", stderr);
    ScriptedConversionHost host;
    host.input = args.at(2);
    const QString outDir = args.at(3) + QLatin1Char('/');
    ScriptedConversionHost::OptionsAnswer ok;
    ok.edit = [&](ConvertOptionsChoices &f) {
        f.dataType = kind.endsWith(QLatin1String("-ecg")) ? DataType::Ecg : DataType::Eeg;
        f.rrFile = true;
        f.outDir = outDir;
    };
    host.optionsAnswers = {ok};
    ConversionEngine engine(&host);
    bool finished = false;
    if (kind == QLatin1String("raw-wav-eeg"))
        finished = engine.convertRawToWav();
    else if (kind == QLatin1String("edf-edf-eeg"))
        finished = engine.convertEdfToEdf();
    else
        finished = engine.convertRawToEdf();
    // The log leaves with the bound lifted: it says what the work did.
    boundAddressSpace(-1);
    QFile log(args.at(4));
    const QByteArray text =
        QByteArray(finished ? "finished\n" : "stopped\n") + host.log.join(QLatin1Char('\n')).toUtf8();
    if (log.open(QIODevice::WriteOnly) && log.write(text) == text.size())
        return 0;
    std::fprintf(stderr, "the log could not be written: %s\n", qPrintable(log.errorString()));
    return 1;
}
