// The "analysis" set of the output digest: the sleep and meditation analyses run as the
// analysis button runs them (input check, options dialog answered through the dialog's
// own logic, band levels, staging, posture viewer, summary, epoch-score and state
// files, overwrite questions), and the activity summary the posture viewer writes.
#include "digestcommon.h"
#include "digestsets.h"

#include "analysis/analysisrun.h"
#include "analysis/staging.h"
#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "files/configfile.h"
#include "live/twodaccelviewer.h"
#include "platform/clock.h"
#include "rawfixture.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"  // RecordingProgressFactory

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using Digest::out;

namespace {

// --- the recordings ---------------------------------------------------------------

struct Tone {
    // Frequency of the sine in cycles per second; writeStretches advances its phase by one sample
    // in 256 at each sample.
    double hz;
    // Peak of the sine in raw ADC units, before the sum is rounded and clamped to ±20000.
    double amplitude;
};

// A stretch of a recording: its signal and how the sensor lies (1/64 g per unit).
struct Stretch {
    // Length in seconds; the stretch lists below declare 0 here and their minutes helpers set it,
    // and writeStretches writes four packets for each second.
    int seconds;
    QList<Tone> tones;
    int noise;  // amplitude of white noise
    // Resting orientation per axis; writeStretches adds the motion swing to these and clamps each
    // sum to the qint8 range.
    qint8 x, y, z;
    // Still adds only a small random jitter to x and to each z reading; Turning and Walking add
    // periodic swings.
    enum Motion { Still, Turning, Walking } motion = Still;
};

// One sensor's raw recording from `start`, packet by packet, stretch after stretch.
// Deterministic: the noise comes from a fixed linear congruential sequence.
QString writeStretches(const QString &path, int pdn, const QDateTime &start, int startMs,
                       const QList<Stretch> &stretches)
{
    RawFileBuilder raw({pdn});
    // Ticks run 4096 a second, so the millisecond offset is scaled and truncated: 312 ms gives
    // 312*4096/1000 = 1277 ticks.
    const qint64 t0 = ticksFromDateTime(start) + (qint64(startMs) * 4096) / 1000;
    // The seed depends on the PDN, so different sensors get different noise, while a rerun for the
    // same sensor repeats it exactly.
    quint32 seed = 12345u + quint32(pdn);
    const auto noise = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32, which this congruential step relies on.
        seed = seed * 1103515245u + 12345u;
        // Bits 8 to 23 give 0..65535; dividing by 32767.5 and subtracting 1 maps 0 to -1 and 65535
        // to +1.
        return double((seed >> 8) & 0xFFFF) / 32767.5 - 1.0;
    };
    // Both counters carry on across stretches, so packet times and sine phases continue without a
    // jump where one stretch meets the next.
    qint64 packet = 0;
    qint64 sample = 0;
    for (const Stretch &s : stretches) {
        // Each packet covers a quarter second, hence four per second and 1024 ticks between packet
        // timestamps.
        for (int p = 0; p < 4 * s.seconds; ++p, ++packet) {
            SensorDataPayload d = RawFileBuilder::packet(quint8(pdn), t0 + packet * 1024);
            for (int i = 0; i < d.sampleCount; ++i, ++sample) {
                // White noise scaled by the stretch's noise amplitude; each tone is then added at
                // the running sample index.
                double v = s.noise * noise();
                for (const Tone &t : s.tones)
                    v += t.amplitude * std::sin(2.0 * M_PI * t.hz * double(sample) / 256.0);
                // Clamping before the narrowing cast keeps any sum beyond ±20000 from wrapping
                // around in the 16-bit value.
                d.adc[i] = qint16(std::clamp<long>(std::lround(v), -20000, 20000));
            }
            d.adc[0] = qint16(d.adc[0] & ~0x103);  // no marker bits, no fill flag
            // Temperature steps through 100..107, one step every 2400 packets, that is every ten
            // minutes of recording.
            d.temperature = quint8(100 + (packet / 2400) % 8);
            // Cycles through 0..199 with the running packet count.
            d.rfValue = quint8(packet % 200);
            // p restarts with each stretch, so every swing starts from phase zero; one full cycle
            // takes 8 packets, two seconds.
            const double phase = 2.0 * M_PI * double(p) / 8.0;
            int x = s.x, y = s.y, z = s.z;
            // Turning: x swings ±30 over two seconds and z jumps between +25 and -25 every two
            // packets, half a second.
            if (s.motion == Stretch::Turning) {
                x += int(30 * std::sin(phase));
                z += (p / 2) % 2 ? 25 : -25;
            } else if (s.motion == Stretch::Walking) {
                x += int(35 * std::sin(phase / 8));
                y += int(16 * std::sin(phase / 8));
                z += (p / 4) % 2 ? 35 : -35;
            } else {
                // int() truncates toward zero, so this jitter is almost always -1, 0 or 1.
                x += int(2 * noise());
            }
            d.accelX = qint8(std::clamp(x, -127, 127));
            d.accelY = qint8(std::clamp(y, -127, 127));
            // Still gives each z reading its own rounded noise of -1..1; moving stretches add the
            // index k instead, a small ramp within the packet.
            for (int k = 0; k < SensorDataPayload::kAccelZCount; ++k)
                d.accelZ[k] = qint8(std::clamp(z + (s.motion == Stretch::Still ? int(std::lround(noise())) : k), -127, 127));
            raw.add(d);
        }
    }
    // Written once, after every packet of every stretch has been added.
    raw.writeTo(path);
    return path;
}

// A tag file for a recording from `origin` (a whole second): "<seconds>\t<label>" lines.
void writeTags(const QString &dir, const QDateTime &origin, const QList<QPair<int, const char *>> &tags)
{
    // The stamp names the file and also forms its first entry, the "S" line at offset 0.000.
    const QString stamp = origin.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QFile f(dir + QStringLiteral("/E") + stamp + QStringLiteral("_TAG.txt"));
    // If the file cannot be opened the recording simply has no tags; tagFileIn then finds nothing
    // and the conversion runs without a tag file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write("0.000\tS" + stamp.toLatin1() + "\r\n");
    // Offsets are milliseconds from the origin, split into seconds and a zero-padded fraction:
    // 900500 becomes "900.500", 45000 "45.000".
    for (const auto &t : tags)
        f.write(QStringLiteral("%1.%2\t%3\r\n")
                    .arg(t.first / 1000)
                    .arg(t.first % 1000, 3, 10, QLatin1Char('0'))
                    .arg(QLatin1String(t.second))
                    .toUtf8());
}

QDateTime nightStart()
{
    // A fixed start, so every run writes the same bytes and the same times.
    return QDateTime(QDate(2014, 3, 10), QTime(22, 47, 13));
}

// Over six hours in bed: awake, sitting up to read, and cycles of light sleep,
// spindles, deep sleep and quiet stretches between, turning over now and then, and a
// walk in the middle of the night.
QString writeNight(const QString &dir)
{
    // Band levels count from 70 dB: a tone of amplitude A gives about 20 log10(A) - 26 dB
    // in its band. Asleep the muscle band (G1) stays at the floor (little noise).
    const qint8 back = 64;  // lying on the back
    // By the rule above, a tone of 600 sits near 20 log10(600) - 26 ≈ 30 dB in its band, and
    // deep's 3000 near 44 dB.
    const Stretch wake{0, {{45.0, 600}, {2.0, 500}, {10.0, 800}, {22.0, 800}}, 300, 2, 3, back};
    const Stretch light{0, {{5.0, 600}, {2.0, 30}, {25.0, 300}}, 60, 2, 3, back};
    const Stretch spindles{0, {{12.0, 500}, {5.5, 200}, {2.0, 30}}, 60, 2, 3, back};
    const Stretch deep{0, {{2.0, 3000}, {1.0, 1500}, {12.0, 200}}, 60, 2, 3, back};
    const Stretch quiet{0, {{25.0, 800}, {2.0, 20}}, 60, 2, 3, back};
    const Stretch turning{0, {{12.0, 500}, {2.0, 30}}, 60, 2, 3, back, Stretch::Turning};
    // Reading and walking sit up (x 40 or 30, z 8) instead of lying on the back with z at 64, so
    // the posture changes show in the accelerometer.
    const Stretch reading{0, {{45.0, 600}, {10.0, 1500}, {2.0, 400}}, 300, 40, 10, 8};
    const Stretch walking{0, {{45.0, 3000}, {2.0, 1000}}, 900, 30, 10, 8, Stretch::Walking};
    // Takes the template by value, so each list entry is an independent copy with its own length.
    const auto minutes = [](Stretch s, int m) {
        s.seconds = 60 * m;
        return s;
    };
    // The stretches total 377 minutes: 22620 seconds, or 90480 packets.
    const QList<Stretch> night = {
        minutes(wake, 10),     minutes(reading, 3), minutes(wake, 8),     minutes(light, 12),
        minutes(spindles, 25), minutes(deep, 40),   minutes(spindles, 15), minutes(turning, 2),
        minutes(quiet, 22),    minutes(spindles, 30), minutes(deep, 25),  minutes(quiet, 20),
        minutes(wake, 4),      minutes(light, 6),   minutes(spindles, 35), minutes(turning, 1),
        minutes(quiet, 28),    minutes(wake, 6),    minutes(walking, 4),  minutes(wake, 5),
        minutes(light, 10),    minutes(spindles, 30), minutes(quiet, 24), minutes(wake, 12),
    };
    // PDN 5, starting 312 ms after the whole second, so packet times do not fall on second
    // boundaries.
    const QString path = writeStretches(dir + QStringLiteral("/night.yrv"), 5, nightStart(), 312, night);
    // The tag origin lies a minute before the recording, so "lights out" at 45 s falls 15 s before
    // the first packet, and "alarm" (25000 s) and "up" (25900 s) fall after the recording ends,
    // about 22680 s after the origin.
    writeTags(dir, nightStart().addSecs(-60),
              {{45000, "lights out"}, {900500, "reading"}, {5400000, "noise outside"}, {16000250, "bathroom"},
               {25000000, "alarm"}, {25900000, "up"}});
    return path;
}

QDateTime sessionStart()
{
    return QDateTime(QDate(2014, 3, 11), QTime(7, 15, 40));
}

// Forty minutes sitting upright: active, alpha, drowsy and dozing stretches, a fidget,
// a deep stretch, a moment lying down.
QString writeSession(const QString &dir)
{
    // Upright posture (x 30, y 10, z 8) in every stretch but lying, which takes the night's
    // position on the back.
    const Stretch active{0, {{45.0, 600}, {30.0, 500}, {2.0, 300}}, 300, 30, 10, 8};
    const Stretch alpha{0, {{9.0, 800}, {2.0, 20}}, 60, 30, 10, 8};
    const Stretch drowsy{0, {{5.0, 600}}, 60, 30, 10, 8};
    const Stretch dozing{0, {{12.0, 600}, {5.0, 100}}, 60, 30, 10, 8};
    const Stretch delta{0, {{2.0, 3000}, {9.0, 200}}, 60, 30, 10, 8};
    const Stretch fidget{0, {{45.0, 2000}}, 600, 30, 10, 8, Stretch::Turning};
    const Stretch lying{0, {{9.0, 500}}, 60, 2, 3, 64};
    // extraSeconds lets the last stretch end off the minute; the session totals 40 minutes 17
    // seconds, 2417 seconds.
    const auto minutes = [](Stretch s, int m, int extraSeconds = 0) {
        s.seconds = 60 * m + extraSeconds;
        return s;
    };
    const QList<Stretch> session = {
        minutes(active, 5), minutes(alpha, 8),  minutes(drowsy, 5), minutes(dozing, 4), minutes(fidget, 1),
        minutes(delta, 3),  minutes(lying, 2),  minutes(alpha, 8),  minutes(active, 4, 17),
    };
    // PDN 6 here, starting 875 ms past the whole second.
    const QString path = writeStretches(dir + QStringLiteral("/session.yrv"), 6, sessionStart(), 875, session);
    // The origin is the session start itself, so "done" at 2400.5 s lies inside the recording,
    // about 17 s before its end.
    writeTags(dir, sessionStart(), {{60000, "eyes closed"}, {1500000, "bell"}, {2400500, "done"}});
    return path;
}

QString tagFileIn(const QString &dir)
{
    // Only the first match listed is used; the night and session folders each hold one.
    const QStringList found = QDir(dir).entryList({QStringLiteral("*_TAG.txt")}, QDir::Files);
    // An empty path stands for no tag file.
    return found.isEmpty() ? QString() : dir + QLatin1Char('/') + found.first();
}

// The raw recording converted to generic EDF+ with its tag file, as a user would; prints
// the conversion. Returns the EDF+ files written.
QStringList convertToGenericEdf(const QString &title, const QString &input, const QString &outDir)
{
    // The output folder may not exist yet.
    QDir().mkpath(outDir);
    QStringList events;
    // The scripted prompt writes its entries into events, which are printed after the log.
    Digest::ScriptPrompt prompt(&events);
    // Collects the progress reporting so that printProgress can print it below.
    RecordingProgressFactory progress;
    ScriptedConversionHost host;
    host.input = input;
    ScriptedConversionHost::OptionsAnswer answer;
    // The tag file is looked up in the input's own folder, where writeTags put it for the night
    // and the session.
    const QString tagFile = tagFileIn(QFileInfo(input).absolutePath());
    // Captures by reference; the edit runs inside convertRawToEdf below, while these locals are
    // still alive.
    answer.edit = [&](ConvertOptionsChoices &f) {
        f.dataType = DataType::Generic;
        f.tagFile = tagFile;
        // The output folder is passed with a trailing '/', as convertonce also passes it.
        f.outDir = outDir + QLatin1Char('/');
    };
    host.optionsAnswers = {answer};
    ConversionEngine engine(&host);
    const bool ok = engine.convertRawToEdf();
    out(QStringLiteral("== %1: %2").arg(title, ok ? QStringLiteral("true") : QStringLiteral("false")));
    for (const QString &line : std::as_const(host.log))
        out(QStringLiteral("  log ") + line);
    for (const QString &e : std::as_const(events))
        out(QStringLiteral("  ") + e);
    Digest::printProgress(progress);
    Digest::listOutputs(outDir);
    QStringList files;
    // Sorted by name, so the first entry the caller takes stays the same from run to run.
    for (const QString &name : QDir(outDir).entryList({QStringLiteral("*.edf")}, QDir::Files, QDir::Name))
        files.append(outDir + QLatin1Char('/') + name);
    return files;
}

// --- the analyses -----------------------------------------------------------------

const char *outcomeName(AnalysisOutcome o)
{
    switch (o) {
    case AnalysisOutcome::InputProblem: return "input problem";
    case AnalysisOutcome::Unrecognized: return "unrecognized";
    case AnalysisOutcome::FileCrashed: return "file crashed";
    case AnalysisOutcome::NoDuration: return "no duration";
    case AnalysisOutcome::NoData: return "no data";
    case AnalysisOutcome::NotEnoughMemory: return "not enough memory";
    case AnalysisOutcome::Aborted: return "aborted";
    case AnalysisOutcome::OverwriteDeclined: return "overwrite declined";
    case AnalysisOutcome::OutputProblem: return "output problem";
    case AnalysisOutcome::Finished: return "finished";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

QString shortHash(const QString &text)
{
    // Sixteen hex digits, 64 bits of the SHA-256 of the UTF-8 text: enough to tell texts apart in
    // the digest without printing them.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The analysis window's part: the input line, the log, the options dialog answered by
// the dialog's own logic, and the real posture viewer loaded as the window loads it.
class AnalysisDigestHost : public AnalysisHost {
public:
    // The viewer is owned here and outlives runAnalysisButton, so analyse can press its summary
    // button after the run.
    AnalysisDigestHost(const StagingVariant &variant, QStringList *events)
        : viewer(std::make_unique<twoDaccelviewer>(false, variant.viewerPdn)), m_events(events)
    {
    }

    // Returned by inputPath; analyse sets it before the run.
    QString path;
    // Used for its scripted options answering and its record of what each dialog showed.
    ScriptedConversionHost options;
    std::unique_ptr<twoDaccelviewer> viewer;

    QString inputPath() const override { return path; }
    void appendLine(const QString &line) override { m_events->append(QStringLiteral("log ") + line); }
    // Delegates to the scripted host, then logs the tick range and tag labels the dialog was given
    // and whether it was accepted.
    bool runOptions(const ConvertOptionsBinding &binding) override
    {
        const bool accepted = options.runOptions(binding);
        // The entry the call above has just recorded.
        const auto &shown = options.optionsShown.last();
        m_events->append(QStringLiteral("options %1..%2 tags %3 -> %4")
                             .arg(shown.startTicks)
                             .arg(shown.endTicks)
                             .arg(binding.tagLabels ? QStringList(binding.tagLabels->begin(), binding.tagLabels->end())
                                                          .join(QLatin1Char('|'))
                                                    : QString())
                             .arg(accepted ? QStringLiteral("OK") : QStringLiteral("Cancel")));
        return accepted;
    }
    // Logs the feed first, with the info text as a short hash, then loads it into the viewer.
    void showPosture(const PostureFeed &feed) override
    {
        m_events->append(QStringLiteral("posture PDN %1, %2 packets %3..%4, text %5")
                             .arg(int(feed.pdn))
                             .arg(feed.times ? feed.times->size() : 0)
                             .arg(feed.startTicks)
                             .arg(feed.endTicks)
                             .arg(feed.infoText.isEmpty() ? QStringLiteral("none") : shortHash(feed.infoText)));
        // As the analysis window does.
        viewer->loadSeries(feed.x, feed.y, feed.z, feed.times, feed.startTicks, feed.endTicks);
        viewer->setDevice(feed.pdn);
        // Hiding then showing leaves the viewer visible, which analyse checks before pressing its
        // summary button.
        viewer->setVisible(false);
        viewer->setVisible(true);
        if (!feed.infoText.isEmpty())
            viewer->setInfoText(feed.infoText);
    }

private:
    // Not owned; points at the caller's event list.
    QStringList *m_events;
};

// The epoch scores as runs, "state x epochs", for the reader of a difference.
void printEpochRuns(const QString &path)
{
    // Lines are read as "<time>\t<state>"; only the text after the first tab counts.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QStringList runs;
    QByteArray state;
    int count = 0;
    // A zero count is skipped, so the empty starting state never prints as a run.
    const auto flush = [&] {
        if (count > 0)
            runs.append(QStringLiteral("%1x%2").arg(QString::fromLatin1(state)).arg(count));
    };
    for (const QByteArray &line : f.readAll().split('\n')) {
        // With no tab, indexOf gives -1 and the whole line becomes the state.
        const QByteArray s = line.mid(line.indexOf('\t') + 1);
        // Skips blank lines, such as the one after the final newline.
        if (line.isEmpty())
            continue;
        // A change of state closes the run: A, A, B gives "Ax2 Bx1".
        if (s != state) {
            flush();
            state = s;
            count = 0;
        }
        ++count;
    }
    // Closes the last run, which no later change would flush.
    flush();
    // Sixteen runs per printed line.
    for (qsizetype i = 0; i < runs.size(); i += 16)
        out(QStringLiteral("    states ") + runs.mid(i, 16).join(QLatin1Char(' ')));
}

// One scripted press of the analysis button.
struct AnalysisCase {
    const char *title;
    // True picks the sleep variant, false the meditation one.
    bool sleep;
    QString input;
    QString outDir;
    // Passed to the options as their rrFile choice.
    bool summaries = true;
    bool useProfile = false;
    QList<int> answers;  // to the questions, in order (then the default: OK)
    // Applied after the fields above, so it can override any of them.
    std::function<void(ConvertOptionsChoices &)> edit;
};

void analyse(const AnalysisCase &c)
{
    const StagingVariant &variant = c.sleep ? sleepVariant() : meditationVariant();
    QDir().mkpath(c.outDir);
    QStringList events;
    Digest::ScriptPrompt prompt(&events);
    // Queued before the run, so the questions are answered in the order they are asked.
    for (int a : c.answers)
        prompt.answer(a);
    RecordingProgressFactory progress;
    AnalysisDigestHost host(variant, &events);
    host.path = c.input;
    ScriptedConversionHost::OptionsAnswer answer;
    answer.edit = [&c](ConvertOptionsChoices &f) {
        f.outDir = c.outDir + QLatin1Char('/');
        f.rrFile = c.summaries;
        f.useProfile = c.useProfile;
        if (c.edit)
            c.edit(f);
    };
    host.options.optionsAnswers = {answer};
    // Start at the defaults; the run may change them through the pointers, and the values after it
    // are printed.
    float alphaHz = DefaultAlphaHz;
    float sigmaHz = DefaultSigmaHz;
    const AnalysisOutcome outcome = runAnalysisButton(variant, host, &alphaHz, &sigmaHz);
    out(QStringLiteral("== %1: %2").arg(QLatin1String(c.title), QLatin1String(outcomeName(outcome))));
    // The posture viewer's summary button, as the user presses it after the run.
    auto *summary = host.viewer->findChild<QPushButton *>(QStringLiteral("genActTextPB"));
    // Pressed only when the run showed the viewer and left the button enabled; the file question
    // it raises is answered with the output folder.
    if (host.viewer->isVisible() && summary && summary->isEnabled()) {
        prompt.answerFile(c.outDir);
        summary->click();
    }
    for (const QString &e : std::as_const(events))
        out(QStringLiteral("  ") + e);
    out(QStringLiteral("  centres %1 %2 Hz").arg(double(alphaHz)).arg(double(sigmaHz)));
    Digest::printProgress(progress);
    // Lists the whole folder, so a case reusing another's folder also shows the earlier run's
    // files, with whatever this run overwrote or kept.
    const QStringList names = QDir(c.outDir).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = c.outDir + QLatin1Char('/') + name;
        out(QStringLiteral("  file %1 %2 %3").arg(name).arg(QFileInfo(path).size()).arg(Digest::sha256Hex(path)));
        // Summaries print in full; epoch-score and state files print as runs.
        if (name.endsWith(QLatin1String("_sum.txt")) || name.endsWith(QLatin1String("_act.txt")))
            Digest::printText(path);
        else if (name.endsWith(QLatin1String("_hyp.txt")) || name.endsWith(QLatin1String("_med.txt")))
            printEpochRuns(path);
    }
}

}

void digestAnalysis(const QString &dir)
{
    // The morning after the night: the runs' own times come from the data.
    Clock::setNowSource([] { return QDateTime(QDate(2014, 3, 12), QTime(8, 0)); });
    // The settings file of a first start: the thresholds and band centres are its own.
    writeConfigFile(defaultConfigLines());
    out(QStringLiteral("# analysis: settings %1").arg(Digest::sha256Hex(QString::fromLatin1(kConfigFileName))));

    struct Input {
        const char *name;
        QString raw;
    };
    // The folders are made first because writeTags opens its file without creating the folder.
    const QString rawDir = dir + QStringLiteral("/raw");
    QDir().mkpath(rawDir + QStringLiteral("/night"));
    QDir().mkpath(rawDir + QStringLiteral("/session"));
    QDir().mkpath(rawDir + QStringLiteral("/tricky"));
    // The order matters: the last case takes inputs[0], the raw night.
    const Input inputs[] = {
        {"night", writeNight(rawDir + QStringLiteral("/night"))},
        {"session", writeSession(rawDir + QStringLiteral("/session"))},
        {"tricky", writeTrickyRecording(rawDir + QStringLiteral("/tricky"))},
    };
    QMap<QString, QString> edf;
    for (const Input &in : inputs) {
        out(QStringLiteral("# %1 %2 %3").arg(QLatin1String(in.name)).arg(QFileInfo(in.raw).size()).arg(Digest::sha256Hex(in.raw)));
        const QStringList files = convertToGenericEdf(QStringLiteral("convert %1").arg(QLatin1String(in.name)), in.raw,
                                                      dir + QStringLiteral("/edf-") + QLatin1String(in.name));
        // The first EDF+ file by name, or an empty path if the conversion wrote none.
        edf[QLatin1String(in.name)] = files.value(0);
    }

    const QString night = edf.value(QStringLiteral("night"));
    const QString session = edf.value(QStringLiteral("session"));
    const QString tricky = edf.value(QStringLiteral("tricky"));
    const auto outDir = [&dir](const char *name) { return dir + QStringLiteral("/out-") + QLatin1String(name); };
    // Cases run in order and several share a folder: the second and third night runs find the
    // first's outputs and meet the overwrite questions, and tricky meditation follows tricky sleep
    // in one folder.
    const QList<AnalysisCase> cases = {
        {"night sleep", true, night, outDir("night")},
        {"night sleep again: every output asked, all overwritten", true, night, outDir("night")},
        {"night sleep again: the epoch file kept", true, night, outDir("night"), true, false,
         {Prompt::Ok, Prompt::Cancel}},
        {"night sleep from 01:00 to 03:30, with the profile", true, night, outDir("night-range"), true, true, {},
         [](ConvertOptionsChoices &f) {
             // The night began at 22:47:13 on 10 March, so this window starts 2 h 12 min 47 s in
             // and spans 2.5 hours, 9000 seconds.
             f.start = QDateTime(QDate(2014, 3, 11), QTime(1, 0));
             f.end = QDateTime(QDate(2014, 3, 11), QTime(3, 30));
         }},
        {"night sleep, the state file alone", true, night, outDir("night-state"), false},
        {"night meditation", false, night, outDir("night-med")},
        {"session meditation", false, session, outDir("session")},
        {"session meditation again: the state file kept", false, session, outDir("session"), true, false,
         {Prompt::Ok, Prompt::Ok, Prompt::Cancel}},
        {"session meditation, the state file alone, with the profile", false, session, outDir("session-state"), false,
         true},
        {"session meditation over five seconds", false, session, outDir("session-short"), true, false, {},
         [](ConvertOptionsChoices &f) { f.end = f.start.addSecs(5); }},
        {"session sleep", true, session, outDir("session-sleep")},
        {"tricky sleep", true, tricky, outDir("tricky")},
        {"tricky meditation", false, tricky, outDir("tricky")},
        {"the raw night", true, inputs[0].raw, outDir("raw")},
    };
    for (const AnalysisCase &c : cases)
        analyse(c);
    // Removes the settings file written at the start.
    QFile::remove(QString::fromLatin1(kConfigFileName));
    out(QStringLiteral("# analysis: every file"));
    Digest::listTree(dir);
}
