#pragma once

#include <QByteArray>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Captures what the process writes to standard output while it lives. The test's own
// messages go to standard output too: check what was captured after restore().
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        char name[] = "/tmp/tamrelo-stdout-XXXXXX";
        m_file = ::mkstemp(name);
        ::unlink(name);
        ::dup2(m_file, STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    QByteArray text()
    {
        std::fflush(stdout);
        const off_t end = ::lseek(m_file, 0, SEEK_END);
        QByteArray out(int(end), '\0');
        ::pread(m_file, out.data(), size_t(end), 0);
        return out;
    }

    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    int m_saved = -1;
    int m_file = -1;
};
