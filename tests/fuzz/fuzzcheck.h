#pragma once

// Shared by the fuzz targets: a property that does not hold aborts, so that the fuzzer
// keeps the input that broke it; the environment matches the one the tests run in.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

[[noreturn]] inline void fuzzFail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition)                                   \
    do {                                                        \
        if (!(condition))                                       \
            fuzzFail(#condition, __FILE__, __LINE__);           \
    } while (0)

// The time zone and locale of the test runs, unless the caller set its own.
inline void fuzzInitEnvironment()
{
    setenv("TZ", "Europe/Berlin", 0);
    setenv("LC_ALL", "C.UTF-8", 0);
    tzset();
}

// A directory of this process for the files a target writes; removed at exit. In memory
// where the system offers it: files are written at every run, and some writers sync.
inline QString fuzzScratchDir()
{
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/tamrelo-fuzz-XXXXXX"));
    if (!dir.isValid())
        fuzzFail("a scratch directory can be made", __FILE__, __LINE__);
    return dir.path();
}

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
