// The memory-module upload against the emulated controller: the raw read-out of the same
// module (the same block reader, every packet copied to a file) is the baseline; the
// upload runs once with windows that show nothing and once with a real posture viewer
// on screen fed with every packet and every batch of records.
//
// Argument 1: the emulator sends its bytes at the pace of 115200 baud, as a controller
// does; 0: as fast as the pseudo-terminal takes them.
//
// Counters: link_pct is the share of the link's byte rate (11520 bytes/s) that the
// module's full block replies (733 bytes each) took; packets_per_s is what was read.
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "device/uclink.h"
#include "live/twodaccelviewer.h"
#include "mmuploadfixture.h"
#include "ucemulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPackets = 600;                 // 120 full blocks
constexpr double kBlockReplyBytes = 733;      // a full block reply on the line
constexpr double kLinkBytesPerSecond = 11520; // 115200 baud, 10 bits a byte

const QVector<QByteArray> &module()
{
    static const QVector<QByteArray> stored = ModuleBuilder(kNineOClock).packets(kPackets).stored;
    return stored;
}

// An upload UI that shows nothing but, when asked, feeds a real posture viewer beside it
// and lets it paint as the dialog's event rounds would.
class BenchUploadUi : public ScriptedUploadUi {
public:
    explicit BenchUploadUi(bool withViewer) : m_withViewer(withViewer) {}
    void createPostureViewer(quint8 pdn) override
    {
        if (!m_withViewer)
            return;
        m_viewer = std::make_unique<twoDaccelviewer>(true, pdn);
        m_viewer->hideReplayControls();
    }
    void showPostureViewer() override
    {
        if (m_viewer)
            m_viewer->show();
    }
    void addLiveSamples(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        if (m_viewer)
            m_viewer->addLiveSamples(&x, &y, &z);
    }
    void loadPackets(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        if (m_viewer && m_viewer->isVisible())
            m_viewer->loadBatch(&x, &y, &z, int((x.size() + 31) / 32));
    }
    void setStatus(const QString &) override {}
    void setProgress(int) override {}
    // At most every 50 ms, as the upload's windows let events run.
    void processEvents() override
    {
        if (!m_withViewer || (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 50))
            return;
        m_sinceEvents.start();
        QCoreApplication::processEvents();
    }

private:
    bool m_withViewer;
    QElapsedTimer m_sinceEvents;
    std::unique_ptr<twoDaccelviewer> m_viewer;
};

enum class Road { RawReadout, Upload, UploadWithViewer };

void run(benchmark::State &state, Road road)
{
    UcEmulator emu;
    emu.setMemoryModule(module());
    emu.setPaced(state.range(0) != 0);
    qputenv("TAMRELO_COM_PORTS", emu.portPath().toLocal8Bit());
    PortHandle port = kInvalidPort;
    if (ucOpen(&port) != 0) {
        state.SkipWithError("no emulated controller");
        return;
    }
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    qint64 ns = 0;
    qint64 packets = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int result = 0;
        if (road == Road::RawReadout) {
            result = readMemoryModuleToRaw(&port, 0, kMmEnd);
        } else {
            BenchUploadUi ui(road == Road::UploadWithViewer);
            result = uploadMemoryModuleToEdf(&port, 0, kMmEnd, ui);
        }
        ns += timer.nsecsElapsed();
        if (result != kPackets) {
            state.SkipWithError("the module was not read whole");
            break;
        }
        packets += result;
    }
    QDir::setCurrent(previous);
    ucClose(&port);
    const double seconds = double(ns) / 1e9;
    state.counters["packets_per_s"] = double(packets) / seconds;
    state.counters["link_pct"] = 100.0 * double(packets) / 5 * kBlockReplyBytes / seconds / kLinkBytesPerSecond;
}

void BM_RawReadoutBaseline(benchmark::State &state) { run(state, Road::RawReadout); }
void BM_UploadToEdf(benchmark::State &state) { run(state, Road::Upload); }
void BM_UploadToEdfWithViewer(benchmark::State &state) { run(state, Road::UploadWithViewer); }

BENCHMARK(BM_RawReadoutBaseline)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadToEdf)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadToEdfWithViewer)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
