// Serves an emulated controller on a pseudo-terminal for trying the console by hand:
//   tamrelo-emulator            prints the port path; then
//   TAMRELO_COM_PORTS=<path> tamrelo
#include "ucemulator.h"

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

const qint64 kEpochMs = QDateTime::fromString(QStringLiteral("20120928080000000"),
                                              QStringLiteral("yyyyMMddhhmmsszzz")).toMSecsSinceEpoch();

// One sensor packet (type byte, time, PDN, flags, 64 samples, temperature, X, Y, 4 Z,
// radio value) with a 10 Hz sine, so the live windows have something to draw.
QByteArray sensorPacket(qint64 ticks, quint8 pdn, bool withType)
{
    QByteArray p;
    if (withType)
        p.append(char(1));
    for (int i = 5; i >= 0; --i)
        p.append(char((quint64(ticks) >> (8 * i)) & 0xFF));
    p.append(char(pdn));
    p.append(char(0));
    for (int i = 0; i < 64; ++i) {
        const double t = (ticks / 4096.0) + i / 256.0;
        const int v = int(std::lround(2000 * std::sin(2 * M_PI * 10 * t))) & ~3;
        p.append(char((v >> 8) & 0xFF));
        p.append(char(v & 0xFF));
    }
    p.append(char(100));  // about 6 degrees above the offset
    p.append(char(0));
    p.append(char(0));
    for (int i = 0; i < 4; ++i)
        p.append(char(64));
    p.append(char(200));
    return p;
}

}

int main()
{
    UcEmulator emulator;
    if (!emulator.isReady()) {
        std::fprintf(stderr, "could not open a pseudo-terminal\n");
        return 1;
    }
    const quint8 pdn = 7;
    emulator.setSlotPdn(0, pdn);
    const qint64 now = (QDateTime::currentMSecsSinceEpoch() - kEpochMs) * 4096 / 1000;
    emulator.setEvents({{now - 4096 * 60, 1}, {now - 4096 * 30, 2}});
    QVector<QByteArray> stored;
    for (int i = 0; i < 240; ++i)  // one minute in the memory module
        stored.append(sensorPacket(now - 4096 * 3600 + 1024 * i, pdn, false));
    emulator.setMemoryModule(stored);
    emulator.setEraseDurationMs(3000);

    qint64 next = 0;
    emulator.setLiveSource([&]() -> std::optional<QByteArray> {
        const qint64 t = (QDateTime::currentMSecsSinceEpoch() - kEpochMs) * 4096 / 1000;
        if (next == 0)
            next = t;
        if (t < next)
            return std::nullopt;
        const QByteArray p = sensorPacket(next, pdn, true);
        next += 1024;
        return p;
    });

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", emulator.devicePath().toLocal8Bit().constData());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
