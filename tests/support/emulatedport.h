#pragma once

#include "device/uclink.h"
#include "machineload.h"
#include "ucemulator.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>

#include <memory>
#include <sys/ioctl.h>
#include <vector>

// ucOpen as a test of what comes after discovery needs it: discovery gives a controller
// three silent 50-ms reads to begin its answer, and on a heavily loaded machine the line
// can deliver the emulator's reply later than that, so it is looked for again (three
// discoveries in all). 0 once found, else ucOpen's -1.
inline int ucOpenOnALoadedMachine(PortHandle *port)
{
    constexpr int kDiscoveries = 3;
    int found = -1;
    for (int i = 0; i < kDiscoveries && found != 0; ++i)
        found = ucOpen(port);
    return found;
}

// Emulated controllers on COM1..COMn, and the port the program opened on them.
class EmulatedPorts {
public:
    explicit EmulatedPorts(int count = 1)
    {
        QByteArray list;
        for (int i = 0; i < count; ++i) {
            m_emulators.push_back(std::make_unique<UcEmulator>());
            if (i)
                list += ':';
            list += m_emulators.back()->portPath().toLocal8Bit();
        }
        qputenv("TAMRELO_COM_PORTS", list);
    }
    ~EmulatedPorts()
    {
        close();
        qputenv("TAMRELO_COM_PORTS", "/nonexistent/tamrelo-test-port");
    }

    UcEmulator &at(int i) { return *m_emulators.at(size_t(i)); }
    UcEmulator &operator*() { return at(0); }
    UcEmulator *operator->() { return &at(0); }

    // ucOpen on the emulated ports; the requests of discovery are forgotten.
    bool open()
    {
        if (ucOpenOnALoadedMachine(&port) != 0)
            return false;
        m_open = true;
        for (auto &e : m_emulators) {
            e->waitForRequests(1, 200);
            e->clearRequests();
        }
        return true;
    }
    void close()
    {
        if (m_open)
            ucClose(&port);
        m_open = false;
    }

    PortHandle port = kInvalidPort;

private:
    std::vector<std::unique_ptr<UcEmulator>> m_emulators;
    bool m_open = false;
};

// Waits until at least `bytes` bytes have come in on the program's side of the line, so
// that what the emulator sent is there when the program's read starts.
inline bool waitForInputOnPort(PortHandle port, int bytes)
{
    const QDeadlineTimer deadline(kPatienceMs);
    int waiting = 0;
    while (ioctl(port, FIONREAD, &waiting) == 0 && waiting < bytes && !deadline.hasExpired())
        QThread::msleep(1);
    return waiting >= bytes;
}
