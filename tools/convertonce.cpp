// One raw conversion to EDF+ (ECG, with the RR text) in a process of its own, as a user
// runs it: every page the conversion uses is new. Time it and take its peak memory from
// outside (a shell loop, /usr/bin/time -v); set against the in-process benchmarks, it
// shows what the repeats of a benchmark, reusing memory freed before, do not.
//   convertonce --write-day <file.yrv>   writes the benchmark's day (four sensors)
//   convertonce <file.yrv> <output dir>  converts it; prints the log
#include "convert/conversionengine.h"
#include "scriptedconversionhost.h"
#include "sensorrecordings.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--write-day"))
        return writeInterleavedEcgRecording(args.at(2), 4, 24 * 3600 * 4) ? 0 : 1;
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: convertonce --write-day FILE | convertonce FILE OUTDIR\n");
        return 2;
    }
    ScriptedConversionHost host;
    host.input = args.at(1);
    const QString out = QDir(args.at(2)).absolutePath() + QLatin1Char('/');
    ScriptedConversionHost::OptionsAnswer ok;
    ok.edit = [out](ConvertOptionsChoices &f) {
        f.dataType = DataType::Ecg;
        f.rrFile = true;
        f.outDir = out;
    };
    host.optionsAnswers = {ok};
    ConversionEngine engine(&host);
    const bool done = engine.convertRawToEdf();
    for (const QString &line : host.log)
        std::printf("%s\n", qPrintable(line));
    return done ? 0 : 1;
}
