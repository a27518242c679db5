// One conversion in a process of its own, for tests that bound the process from its start
// (as prlimit does) and look at how it ends: no test harness runs in it, whose own threads
// could not start under such a bound.
//   tamrelo-conversion-child KIND INPUT OUTDIR LOG
// KIND: raw-edf-eeg, raw-edf-ecg, raw-wav-eeg or edf-edf-eeg. It writes "started" to
// standard error once the process is up, then converts, lifts the bound and writes LOG:
// "finished" or "stopped", then the conversion's log lines. Exit code 0 when LOG was
// written.
#include "addressspace.h"
#include "convert/conversionengine.h"
#include "scriptedconversionhost.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: tamrelo-conversion-child KIND INPUT OUTDIR LOG\n");
        return 2;
    }
    const QString kind = args.at(1);
    std::fputs("started\n", stderr);
    ScriptedConversionHost host;
    host.input = args.at(2);
    const QString outDir = args.at(3) + QLatin1Char('/');
    ScriptedConversionHost::OptionsAnswer ok;
    ok.edit = [&](ConvertOptionsChoices &f) {
        f.dataType = kind.endsWith(QLatin1String("-ecg")) ? DataType::Ecg : DataType::Eeg;
        f.rrFile = true;
        f.outDir = outDir;
    };
    host.optionsAnswers = {ok};
    ConversionEngine engine(&host);
    bool finished = false;
    if (kind == QLatin1String("raw-wav-eeg"))
        finished = engine.convertRawToWav();
    else if (kind == QLatin1String("edf-edf-eeg"))
        finished = engine.convertEdfToEdf();
    else
        finished = engine.convertRawToEdf();
    // The log leaves with the bound lifted: it says what the work did.
    boundAddressSpace(-1);
    QFile log(args.at(4));
    const QByteArray text =
        QByteArray(finished ? "finished\n" : "stopped\n") + host.log.join(QLatin1Char('\n')).toUtf8();
    return log.open(QIODevice::WriteOnly) && log.write(text) == text.size() ? 0 : 1;
}
