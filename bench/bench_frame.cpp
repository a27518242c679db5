// Frame encoding against copying the same bytes.
#include "device/ucpacket.h"

#include <benchmark/benchmark.h>

#include <cstring>

static void BM_CopyPayload(benchmark::State &state)
{
    UcPacket packet;
    packet.dataCode = 0x01;
    packet.length = 145;
    // Sized for 5 bytes before the payload and 2 after it; the copy below writes the payload at
    // offset 5.
    QByteArray out(5 + 145 + 2, '\0');
    for (auto _ : state) {
        std::memcpy(out.data() + 5, packet.payload, packet.length);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * packet.length);
}
BENCHMARK(BM_CopyPayload);

static void BM_EncodeFrame(benchmark::State &state)
{
    UcPacket packet;
    packet.dataCode = 0x01;
    packet.length = 145;
    // A varying byte pattern, i*7 wrapping at 256: 0, 7, 14, and at i = 37 the value 259 becomes
    // 3.
    for (int i = 0; i < 145; ++i)
        packet.payload[i] = quint8(i * 7);
    for (auto _ : state) {
        QByteArray frame = UcFrame::encode(packet);
        benchmark::DoNotOptimize(frame.data());
    }
    // Both benchmarks count only the 145 payload bytes, so their byte rates compare directly.
    state.SetBytesProcessed(state.iterations() * packet.length);
}
BENCHMARK(BM_EncodeFrame);

BENCHMARK_MAIN();
