// The live poll's cost to the GUI thread with four sensors against the emulated
// controller: the chooser's asynchronous poll against a poll that waits for each reply
// on the thread (the baseline), both recording every packet, without drawing.
//
// Argument 1: the emulator sends its bytes at the pace of 115200 baud, as a controller
// does; 0: as fast as the pseudo-terminal takes them.
//
// Counters: blocked_pct is the share of wall time the thread spent handling events
// (a waiting poll counts, as the thread can do nothing else meanwhile); cpu_us_per_tick
// is the thread's CPU time per 20-ms tick; packets is what came in per second.
#include "device/uccommands.h"
#include "device/uclink.h"
#include "files/sensordatapayload.h"
#include "live/livechooser.h"
#include "live/livelink.h"
#include "live/liverecording.h"
#include "ucemulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

// Nanoseconds of CPU time spent by the calling thread alone, the source of cpu_us_per_tick.
qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Monotonic nanoseconds, so measured spans do not jump if the system clock is set.
qint64 wallNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Times every event the thread handles at the outermost level.
class TimingApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // depth is raised on every path, so only the outermost dispatch is timed. An event handled
        // inside a nested loop, such as a poll waiting within a handler, falls inside its outer
        // event's span and is not counted twice.
        if (depth++ > 0 || !measuring) {
            const bool r = QCoreApplication::notify(receiver, event);
            --depth;
            return r;
        }
        // A tick is a timer event delivered to the object being measured.
        if (event->type() == QEvent::Timer && receiver == ticker)
            ++ticks;
        const qint64 t0 = wallNs();
        const bool r = QCoreApplication::notify(receiver, event);
        // Wall time rather than CPU time, so a handler that sleeps while waiting on a reply still
        // counts as busy.
        busyNs += wallNs() - t0;
        --depth;
        return r;
    }
    bool measuring = false;
    QObject *ticker = nullptr;
    qint64 busyNs = 0;
    int ticks = 0;
    int depth = 0;
};

// Valid only because main constructs a TimingApp as the application.
TimingApp *app() { return static_cast<TimingApp *>(QCoreApplication::instance()); }

// Four sensors, four packets a second each, in turn.
void feedFourSensors(UcEmulator &emu)
{
    // The state is shared, so every copy of the lambda sees the same due time and packet count.
    auto next = std::make_shared<qint64>(UcEmulator::steadyMs());
    auto count = std::make_shared<int>(0);
    emu.setLiveSource([next, count]() -> std::optional<QByteArray> {
        if (UcEmulator::steadyMs() < *next)
            return std::nullopt;
        *next += 1000 / 16;
        SensorDataPayload p;
        const int n = (*count)++;
        p.pdn = quint8(10 + n % 4);
        // All four packets of a round share a timestamp: n = 0..3 get the start value and n = 4
        // gets the start value plus 1024.
        p.time = 4096LL * 600 + 1024 * (n / 4);
        for (int i = 0; i < SensorDataPayload::kFullSamples; ++i)
            p.adc[i] = qint16(i * 64);
        return p.encode();
    });
    // Slots 0 to 3 report the pdns 10 to 13 that the fed packets carry.
    for (int slot = 0; slot < 4; ++slot)
        emu.setSlotPdn(slot, quint8(10 + slot));
}

// A display that draws nothing. show and close change the shared count only when the shown state
// actually flips, so repeated calls do not miscount.
class NullDisplay : public ChooserDisplay {
public:
    explicit NullDisplay(int *count) : m_count(count) {}
    int pdn() const override { return m_pdn; }
    bool isShown() const override { return m_shown; }
    void clearShown() override { m_shown = false; }
    bool isVisible() const override { return m_shown; }
    void attachDevice(int pdn) override { m_pdn = pdn; }
    void show() override
    {
        if (!m_shown)
            ++*m_count;
        m_shown = true;
    }
    void close() override
    {
        if (m_shown)
            --*m_count;
        m_shown = false;
    }
    // Every packet is accepted with 1 and never read.
    int receivePacket(UcPacket *) override { return 1; }

private:
    int *m_count;
    int m_pdn = -1;
    bool m_shown = false;
};

class NullView : public ChooserView {
public:
    void showSlotButton(int, const QString &) override {}
    void hideSlotButtons() override {}
    // Always checked, so the chooser is asked to record.
    bool recordingChecked() const override { return true; }
    void setRecordingChecked(bool) override {}
    void setRecordingEnabled(bool) override {}
    void showMessage(const QString &text) override { qWarning("%s", qPrintable(text)); }
    std::unique_ptr<ChooserDisplay> createDisplay(int *count) override { return std::make_unique<NullDisplay>(count); }
};

// The Part's poll: every tick sends the request and waits on the thread for its reply.
class BlockingPoller : public QObject {
public:
    BlockingPoller(PortHandle port, LiveRecording *recording) : m_port(port), m_recording(recording) {}
    int packets = 0;

protected:
    void timerEvent(QTimerEvent *) override
    {
        // The call holds the thread until it returns. Any result other than 1 ends the tick with
        // nothing recorded.
        if (ucPollLivePacket(&m_port, &m_packet) != 1)
            return;
        if (SensorDataPayload::isSensorData(m_packet.payload, m_packet.length)) {
            ++packets;
            m_recording->writeRawPacket(m_packet);
        }
    }

private:
    PortHandle m_port;
    LiveRecording *m_recording;
    UcPacket m_packet;
};

// Each benchmark iteration runs the event loop for 2 s.
constexpr int kWindowMs = 2000;

struct Window {
    qint64 wall = 0;
    qint64 busy = 0;
    qint64 cpu = 0;
    int ticks = 0;
    Window &operator+=(const Window &w)
    {
        wall += w.wall;
        busy += w.busy;
        cpu += w.cpu;
        ticks += w.ticks;
        return *this;
    }
};

// The counters are reset and a local event loop runs for kWindowMs while TimingApp times each
// outermost event. The results are summed across iterations.
Window measure(QObject *ticker)
{
    TimingApp *a = app();
    a->ticker = ticker;
    a->busyNs = 0;
    a->ticks = 0;
    const qint64 cpu0 = threadCpuNs();
    const qint64 wall0 = wallNs();
    // Switched on only after both clocks are read and off as soon as the loop ends, so the setup
    // here is not counted.
    a->measuring = true;
    QEventLoop loop;
    QTimer::singleShot(kWindowMs, &loop, &QEventLoop::quit);
    loop.exec();
    a->measuring = false;
    Window w;
    w.wall = wallNs() - wall0;
    w.cpu = threadCpuNs() - cpu0;
    w.busy = a->busyNs;
    w.ticks = a->ticks;
    return w;
}

void report(benchmark::State &state, const Window &sum, int packets)
{
    // 0.5 s busy out of 6 s of wall time gives 8.3.
    state.counters["blocked_pct"] = 100.0 * double(sum.busy) / double(sum.wall);
    // Guards against zero ticks. 30 ms of CPU over 100 ticks gives 300 µs.
    state.counters["cpu_us_per_tick"] = sum.ticks ? double(sum.cpu) / sum.ticks / 1000.0 : 0.0;
    state.counters["ticks_per_s"] = double(sum.ticks) / (double(sum.wall) / 1e9);
    state.counters["packets_per_s"] = double(packets) / (double(sum.wall) / 1e9);
}

void BM_BlockingPollBaseline(benchmark::State &state)
{
    UcEmulator emu;
    feedFourSensors(emu);
    emu.setPaced(state.range(0) != 0);
    qputenv("TAMRELO_COM_PORTS", emu.portPath().toLocal8Bit());
    PortHandle port = kInvalidPort;
    if (ucOpen(&port) != 0) {
        state.SkipWithError("no emulated controller");
        return;
    }
    QTemporaryDir dir;
    LiveRecording recording;
    // The recording is named and created from the controller's status before the poller starts
    // writing packets into it.
    recording.nameFor(QDateTime::currentDateTime());
    UcPacket status;
    ucGetStatus(&port, &status);
    recording.create(dir.path(), UcStatus::fromPacket(status));
    BlockingPoller poller(port, &recording);
    // The same interval as the chooser's tick, so both polls run at the same rate.
    poller.startTimer(LiveChooser::kTickMs, Qt::PreciseTimer);
    Window sum;
    for (auto _ : state)
        sum += measure(&poller);
    // The poller's own count, summed over all iterations.
    report(state, sum, poller.packets);
    ucClose(&port);
}
BENCHMARK(BM_BlockingPollBaseline)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChooserAsyncPoll(benchmark::State &state)
{
    UcEmulator emu;
    feedFourSensors(emu);
    emu.setPaced(state.range(0) != 0);
    qputenv("TAMRELO_COM_PORTS", emu.portPath().toLocal8Bit());
    QTemporaryDir dir;
    int owner = 0;
    LiveLink link;
    NullView view;
    LiveChooser chooser(&owner, ChooserPolicy::liveDisplay(), &link, &view);
    chooser.setRecordingDirectory(dir.path());
    chooser.createDisplays();
    chooser.shown(false);
    // The four slots are selected before start. If the timer is not running afterwards, the
    // benchmark is skipped.
    for (int k = 1; k <= 4; ++k)
        chooser.slotClicked(k);
    chooser.start();
    if (!chooser.timerRunning()) {
        state.SkipWithError("the chooser did not start");
        return;
    }
    Window sum;
    for (auto _ : state)
        sum += measure(&chooser);
    // Closed before the file is sized.
    chooser.closeChooser();
    QFile file(QDir(dir.path()).filePath(chooser.recording().recordName()));
    // The file size less 512, divided by 152: a file of 1728 bytes gives 8 packets.
    const int packets = int((file.size() - 512) / 152);
    report(state, sum, packets);
}
BENCHMARK(BM_ChooserAsyncPoll)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv)
{
    // Must be the application object so that app() and the timing in notify work.
    TimingApp application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
