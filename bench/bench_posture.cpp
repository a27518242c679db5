// The posture viewer: one live packet with a full 20-minute window against copying the
// same 4800 points into a path, and the load of a day, alone and with the first drawing,
// against reading the same series once. A simulated 8-hour live run reports what its
// memory grew by.
#include "live/twodaccelviewer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainterPath>

#include <QThread>

#include <cmath>
#include <memory>
#include <malloc.h>

namespace {

constexpr int kWindow = ActivityTracker::kLiveWindow;
constexpr int kDayPackets = 24 * 3600 * 4;
constexpr int kEightHourPackets = 8 * 3600 * 4;

struct Series {
    QVector<short> x, y, z;
    QVector<qint64> times;
};

// Walking all day: a sway and a stride every two seconds.
const Series &day()
{
    static const Series s = [] {
        Series d;
        d.x.reserve(kDayPackets);
        d.y.reserve(kDayPackets);
        d.z.reserve(4 * kDayPackets);
        d.times.reserve(kDayPackets);
        for (int i = 0; i < kDayPackets; ++i) {
            const double sway = std::sin(i * 2 * M_PI / 64);
            d.x.append(short(9000 * sway));
            d.y.append(short(4000 * sway + 2000));
            for (int j = 0; j < 4; ++j)
                d.z.append(short(((i / 4) % 2 ? 9000 : -9000) + 300 * j));
            d.times.append(4096 * 3600 + qint64(i) * 1024);
        }
        return d;
    }();
    return s;
}

void feed(twoDaccelviewer &v, int packet)
{
    const Series &d = day();
    static QVector<short> px(1), py(1), pz(4);
    const int i = packet % kDayPackets;
    px[0] = d.x[i];
    py[0] = d.y[i];
    for (int j = 0; j < 4; ++j)
        pz[j] = d.z[4 * i + j];
    v.addLiveSamples(&px, &py, &pz);
}

// A shown live viewer whose window is full. Unless `painted`, its two views are hidden:
// the viewer still draws into its scenes, but Qt paints nothing of them.
std::unique_ptr<twoDaccelviewer> fullLiveViewer(bool painted)
{
    auto v = std::make_unique<twoDaccelviewer>(true, 1, nullptr);
    v->hideReplayControls();
    if (!painted)
        for (QGraphicsView *view : v->findChildren<QGraphicsView *>())
            view->hide();
    v->show();
    for (int i = 0; i < kWindow; ++i)
        feed(*v, i);
    QCoreApplication::processEvents();
    return v;
}

void BM_PathOfWindowBaseline(benchmark::State &state)
{
    QVector<QPointF> points(kWindow);
    for (int i = 0; i < kWindow; ++i)
        points[i] = QPointF(10 + i % 371, 30 + (i * 7) % 311);
    for (auto _ : state) {
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < kWindow; ++i)
            path.lineTo(points[i]);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same after the untimed pause each drawn packet below waits (other work runs
// meanwhile and the caches go cold).
void BM_PathOfWindowBaselineAfterPause(benchmark::State &state)
{
    QVector<QPointF> points(kWindow);
    for (int i = 0; i < kWindow; ++i)
        points[i] = QPointF(10 + i % 371, 30 + (i * 7) % 311);
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(51);
        state.ResumeTiming();
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < kWindow; ++i)
            path.lineTo(points[i]);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations());
}

// The call alone: what a burst of packets (an upload) pays per packet.
void BM_AddLiveSamples(benchmark::State &state)
{
    auto v = fullLiveViewer(false);
    int packet = kWindow;
    for (auto _ : state)
        feed(*v, packet++);
    state.SetItemsProcessed(state.iterations());
}

// Live drawings come at most every 50 ms: each measured packet waits that long untimed,
// so that it is drawn at once.
void drawnPackets(benchmark::State &state, bool painted)
{
    auto v = fullLiveViewer(painted);
    int packet = kWindow;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(51);
        state.ResumeTiming();
        feed(*v, packet++);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}

// A packet and its drawing: both live paths rebuilt over the full window and set on
// their items.
void BM_AddLiveSamplesDrawn(benchmark::State &state)
{
    drawnPackets(state, false);
}

// As above, with the repaint of both views on the offscreen screen.
void BM_AddLiveSamplesPainted(benchmark::State &state)
{
    drawnPackets(state, true);
}

void BM_ReadDayBaseline(benchmark::State &state)
{
    const Series &d = day();
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < kDayPackets; ++i) {
            sum += d.x[i] + d.y[i] + d.times[i];
            for (int j = 0; j < 4; ++j)
                sum += d.z[4 * i + j];
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The load alone, into a tracker that loaded before, as the viewer's own when it loads
// again (and as in BM_LoadAndDrawDay).
void BM_LoadDay(benchmark::State &state)
{
    const Series &d = day();
    ActivityTracker tracker;
    for (auto _ : state) {
        tracker.loadSeries(d.x, d.y, d.z, d.times, d.times.first(), d.times.last());
        benchmark::DoNotOptimize(tracker.counts());
    }
}

// The same into a new tracker, as a newly opened viewer's: the memory of its 16 MB of
// series comes fresh from the system every time (its end is untimed).
void BM_LoadDayIntoNewTracker(benchmark::State &state)
{
    const Series &d = day();
    for (auto _ : state) {
        auto tracker = std::make_unique<ActivityTracker>();
        tracker->loadSeries(d.x, d.y, d.z, d.times, d.times.first(), d.times.last());
        benchmark::DoNotOptimize(tracker->counts());
        state.PauseTiming();
        tracker.reset();
        state.ResumeTiming();
    }
}

void BM_LoadAndDrawDay(benchmark::State &state)
{
    const Series &d = day();
    twoDaccelviewer v(false, 1, nullptr);
    v.setAttribute(Qt::WA_DontShowOnScreen);
    for (auto _ : state) {
        v.loadSeries(&d.x, &d.y, &d.z, &d.times, d.times.first(), d.times.last());
        v.show();  // the first drawing
        state.PauseTiming();
        v.hide();
        state.ResumeTiming();
    }
}

double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// Eight hours of packets, the event loop run every second of packets (the drawings as
// often as they are due): the heap grows by the histories (26 bytes a packet, in
// vectors that double their room) and nothing else.
void BM_EightHourLiveMemory(benchmark::State &state)
{
    for (auto _ : state) {
        auto v = fullLiveViewer(false);
        const double before = heapBytes();
        for (int i = 0; i < kEightHourPackets; ++i) {
            feed(*v, kWindow + i);
            if (i % 4 == 3)
                QCoreApplication::processEvents();
        }
        const double after = heapBytes();
        state.counters["heap_growth_MB"] = (after - before) / 1e6;
        state.counters["histories_MB"] = double(kEightHourPackets) * 26 / 1e6;
        state.counters["scene_items"] = double(v->findChild<QGraphicsView *>("graphicsView")->scene()->items().size());
    }
}

}

BENCHMARK(BM_PathOfWindowBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathOfWindowBaselineAfterPause)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_AddLiveSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddLiveSamplesDrawn)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_AddLiveSamplesPainted)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_ReadDayBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDayIntoNewTracker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndDrawDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightHourLiveMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
