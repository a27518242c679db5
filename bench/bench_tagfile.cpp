// Reading a tag file whose lines are not in time order (newest first, or shuffled)
// against reading the same lines already in order, at the same line count.
#include "files/tagfile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

namespace {

enum Order { Ascending, Descending, Shuffled };

// "E20121010_101010_TAG.txt" with its start line and `lines` tags a few ms apart, in
// the given order; every tenth time is there twice.
QString writeTagFile(const QTemporaryDir &dir, int lines, Order order)
{
    QVector<int> ms(lines);
    for (int i = 0; i < lines; ++i)
        ms[i] = (i - i / 10) * 7;
    if (order == Descending)
        std::reverse(ms.begin(), ms.end());
    else if (order == Shuffled)
        std::shuffle(ms.begin(), ms.end(), std::mt19937(12345));
    QByteArray bytes = "0.000\tS20121010_101010\r\n";
    bytes.reserve(lines * 16);
    for (int i = 0; i < lines; ++i) {
        bytes += QByteArray::number(ms[i] / 1000) + '.' + QByteArray::number(ms[i] % 1000).rightJustified(3, '0');
        bytes += i % 2 ? "\tNEG\r\n" : "\tPOS\r\n";
    }
    const QString path = dir.filePath(QStringLiteral("E20121010_101010_TAG.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void BM_ReadTagFile(benchmark::State &state, Order order)
{
    const int lines = int(state.range(0));
    QTemporaryDir dir;
    const QString path = writeTagFile(dir, lines, order);
    if (path.isEmpty()) {
        state.SkipWithError("could not write the tag file");
        return;
    }
    for (auto _ : state) {
        TagList tags;
        if (readTagFile(path, &tags) != lines + 1) {
            state.SkipWithError("wrong tag count");
            return;
        }
        benchmark::DoNotOptimize(tags.times.data());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
// The lines in order are the baseline.
BENCHMARK_CAPTURE(BM_ReadTagFile, in_order, Ascending)
    ->ArgName("lines")->Arg(20000)->Arg(160000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTagFile, newest_first, Descending)
    ->ArgName("lines")->Arg(20000)->Arg(160000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTagFile, shuffled, Shuffled)
    ->ArgName("lines")->Arg(20000)->Arg(160000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
