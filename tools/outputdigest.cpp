// The output digest: runs fixed work through the program's own code and prints, in order,
// the log lines, the questions asked (and the answers given), the progress shown and
// every output file's name, size and SHA-256. Two builds that print the same wrote the
// same files in the same way: keep the output of one and compare the other's with diff.
//   outputdigest [--no-threads] [set ...]   (default: short half day)
// The sets:
//   short, half, day  a fixed set of raw recordings converted with every raw driver and
//                     data type through the scripted conversion host (ten minutes of
//                     three sensors with everything the reader must get right; half an
//                     hour and a day of four sensors), overwrite questions included.
//   analysis          the sleep and meditation analyses as the analysis button runs them
//                     (options answered through the dialog's own logic, the posture
//                     viewer filled), with the settings file of a first start, over
//                     generic EDF+ files the raw conversion makes: a night of over six hours
//                     with every sleep stage, a meditation session, the short recording;
//                     the summary, epoch-score and state files (_hyp/_med), overwrite
//                     questions, and the activity summary (_act.txt) the viewer's button
//                     writes. The viewer is a window: the set runs on the offscreen
//                     platform. A few seconds.
//   upload            through the controller emulator on a pseudo-terminal: the
//                     controller's events saved as tag files (and cleared), the memory
//                     module uploaded to EDF+ (the console's action, its dialog answered
//                     by script; tags, profile, overwriting, the working directory, a
//                     block that cannot be read, an empty module) and read out to a raw
//                     ".yrv" file, which is then converted. A few seconds.
// The new sets end with every file below their directory, so that a file written to
// another place, or a temporary left behind, shows. Paths that differ from run to run
// print as "<work>" (the temporary directory), "<port>" and "<pts>" (the emulator's);
// the present is pinned through the clock seam. The serial layer's diagnostics on
// standard output depend on the machine's pace and are left out.
// With --no-threads every thread start fails, as when the system gives none: the work is
// done on the calling thread, and the digest must not change. One exception in a run
// with threads: the values of the progress "0..N" over N sensors written side by side
// (half, day) come as the threads finish, and differ from run to run.
// Before and after a change that must not change output:
//   build/tools/outputdigest > a.txt; build/tools/outputdigest analysis upload > b.txt
// (and the same with --no-threads), then diff against the outputs of the base commit.
#include "digestcommon.h"
#include "digestsets.h"

#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "files/rawfile.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "platform/threadstart.h"
#include "rawfixture.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"  // RecordingProgressFactory
#include "sensorrecordings.h"
#include "syntheticecg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using Digest::listOutputs;
using Digest::out;
using Digest::printProgress;

namespace {

constexpr qint64 kPacketTicks = 1024;
constexpr qint64 kSecond = 4096;

QDateTime morning()
{
    return QDateTime(QDate(2014, 3, 10), QTime(9, 0));
}

}

// A short recording with what the reader and the drivers must get right: a lead-in, gaps
// small and large, short packets inside and at the end, a repeated packet, time going
// backwards, marked packets, damaged and foreign frames, tags before, inside and after
// the data and crowding its end, and two slots naming one sensor.
QString writeTrickyRecording(const QString &dir)
{
    RawFileBuilder raw({3, 7, 3, 9});
    const qint64 t0 = ticksFromDateTime(morning());
    const SyntheticEcg ecg = makeSyntheticEcg(700, 17);
    auto sensorPacket = [&](int pdn, qint64 time, int k, bool shortForm) {
        SensorDataPayload p = RawFileBuilder::packet(quint8(pdn), time, shortForm);
        for (int i = 0; i < p.sampleCount; ++i)
            p.adc[i] = ecg.samples[(qint64(k) * 64 + i + pdn * 777) % ecg.samples.size()];
        p.adc[0] = qint16(p.adc[0] & ~0x103);
        p.temperature = quint8(90 + (k / 37) % 20);
        p.accelX = qint8((k * 5 + pdn) % 50 - 25);
        p.accelY = qint8((k * 11) % 40 - 20);
        for (int z = 0; z < 4; ++z)
            p.accelZ[z] = qint8(60 + (k * 3 + z * 7) % 30 - 15);
        p.rfValue = quint8(k % 200);
        return p;
    };
    const int packets = 2400;  // ten minutes
    for (int k = 0; k < packets; ++k) {
        // Sensor 3: from 437 ms past the second, a gap of 3 packets, one of 40 s, short
        // packets in the middle and at the end, a repeated and a late packet.
        if (!(k >= 100 && k < 103) && !(k >= 900 && k < 1060)) {
            const qint64 time = t0 + (437 * kSecond) / 1000 + k * kPacketTicks;
            const bool shortForm = (k >= 500 && k < 504) || k >= packets - 3;
            SensorDataPayload p = sensorPacket(3, time, k, shortForm);
            if (k == 700)
                p.adc[0] = qint16(p.adc[0] | 2);  // marked
            raw.add(p);
            if (k == 300)
                raw.add(p);  // the same packet twice
            if (k == 400)
                raw.add(sensorPacket(3, time - 5 * kPacketTicks, k, false));  // time went backwards
        }
        // Sensor 7: from 812 ms, a jitter of a few ticks, a gap of half a packet, damaged frames.
        if (k < packets - 200) {
            qint64 time = t0 + kSecond + (812 * kSecond) / 1000 + k * kPacketTicks + (k % 3) - 1;
            if (k > 1500)
                time += kPacketTicks / 2;
            if (k == 1200)
                raw.addBadChecksum(sensorPacket(7, time, k, false));
            else if (k != 1300)
                raw.add(sensorPacket(7, time, k, false));
        }
        if (k == 50)
            raw.addFrame(0x42, QByteArray("foreign frame"));
        if (k == 60)
            raw.addBytes(QByteArray("\x02\x03garbage", 9));
        // Sensor 9: starts with a short and a marked packet, then 200 s of data.
        if (k >= 600 && k < 1400) {
            const qint64 time = t0 + 150 * kSecond + (k - 600) * kPacketTicks;
            SensorDataPayload p = sensorPacket(9, time, k, k == 600);
            if (k == 601)
                p.adc[0] = qint16(p.adc[0] | 1);
            raw.add(p);
        }
    }
    const QString path = dir + QStringLiteral("/tricky.yrv");
    raw.writeTo(path);

    // Tags: one before every sensor, some inside, a crowd at sensor 3's end, one after all.
    const QDateTime origin = morning().addSecs(-1);
    const QString stamp = origin.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QFile tags(dir + QStringLiteral("/E") + stamp + QStringLiteral("_TAG.txt"));
    tags.open(QIODevice::WriteOnly | QIODevice::Truncate);
    tags.write("0.000\tS" + stamp.toLatin1() + "\r\n");
    const QList<QPair<int, const char *>> list = {
        {200, "early"},     {1500, "first"},    {30000, "inside"},  {30010, "crowd1"}, {30020, "crowd2"},
        {30030, "crowd3"},  {240000, "gap"},    {599000, "end1"},   {599900, "end2"},  {600100, "end3"},
        {600300, "end4"},   {600500, "end5"},   {900000, "after"},
    };
    for (const auto &t : list) {
        const int ms = t.first + 1000;
        tags.write(QStringLiteral("%1.%2\t%3\r\n")
                       .arg(ms / 1000)
                       .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                       .arg(QLatin1String(t.second))
                       .toUtf8());
    }
    return path;
}

namespace {

QString tagFileOf(const QString &dir)
{
    const QStringList found = QDir(dir).entryList({QStringLiteral("*_TAG.txt")}, QDir::Files);
    return found.isEmpty() ? QString() : dir + QLatin1Char('/') + found.first();
}

struct Variant {
    const char *name;
    bool wav;
    DataType type;
    bool rrFile;
    bool averageTemperature;
    bool invertAdc;
};

const Variant kVariants[] = {
    {"edf-generic", false, DataType::Generic, false, true, false},
    {"edf-ecg", false, DataType::Ecg, false, true, false},
    {"edf-ecg-rr", false, DataType::Ecg, true, true, false},
    {"edf-eeg", false, DataType::Eeg, false, true, false},
    {"edf-generic-plain", false, DataType::Generic, false, false, true},
    {"wav-generic", true, DataType::Generic, false, true, false},
    {"wav-ecg", true, DataType::Ecg, false, true, false},
    {"wav-ecg-rr", true, DataType::Ecg, true, true, false},
    {"wav-eeg", true, DataType::Eeg, false, false, true},
};

// The host's lines and questions and the prompts' questions, in the order they came.
class DigestHost : public ScriptedConversionHost, public Prompt::Handler {
public:
    DigestHost() { Prompt::setHandler(this); }
    ~DigestHost() override { Prompt::setHandler(nullptr); }

    QStringList events;

    void appendLine(const QString &line) override
    {
        events.append(QStringLiteral("log ") + line);
        ScriptedConversionHost::appendLine(line);
    }
    bool confirmOverwrite(const QStringList &existing, bool replacesInput) override
    {
        const bool ok = ScriptedConversionHost::confirmOverwrite(existing, replacesInput);
        events.append(QStringLiteral("question %1%2 -> %3")
                          .arg(existing.join(QLatin1String(", ")),
                               replacesInput ? QStringLiteral(" (the input)") : QString(),
                               ok ? QStringLiteral("OK") : QStringLiteral("Cancel")));
        return ok;
    }
    int message(const Prompt::MessageRequest &request) override
    {
        events.append(QStringLiteral("prompt %1: %2 %3 -> OK").arg(request.title, request.text, request.informativeText));
        return Prompt::Ok;
    }
    QString chooseFile(const Prompt::FileRequest &) override { return QString(); }
};

// One conversion into `outDir` with the overwrite answers given; prints what it did.
void convertOnce(const QString &title, const QString &input, const QString &outDir, const Variant &v,
                 const QString &tagFile, const QList<bool> &overwriteAnswers)
{
    RecordingProgressFactory progress;
    DigestHost host;
    host.input = input;
    host.overwriteAnswers = overwriteAnswers;
    ScriptedConversionHost::OptionsAnswer answer;
    answer.edit = [&](ConvertOptionsChoices &f) {
        f.dataType = v.type;
        f.rrFile = v.rrFile;
        f.averageTemperature = v.averageTemperature;
        f.invertAdc = v.invertAdc;
        f.tagFile = tagFile;
        f.outDir = outDir + QLatin1Char('/');
    };
    host.optionsAnswers = {answer};
    ConversionEngine engine(&host);
    const bool ok = v.wav ? engine.convertRawToWav() : engine.convertRawToEdf();
    out(QStringLiteral("== %1: %2").arg(title, ok ? QStringLiteral("true") : QStringLiteral("false")));
    for (const QString &event : host.events)
        out(QStringLiteral("  ") + event);
    for (const auto &shown : host.optionsShown)
        out(QStringLiteral("  options %1..%2 entries %3")
                .arg(shown.startTicks)
                .arg(shown.endTicks)
                .arg(shown.viewerEntries.join(QLatin1Char(','))));
    printProgress(progress);
    out(QStringLiteral("  events processed %1").arg(host.eventsProcessed > 0 ? "some" : "none"));
    listOutputs(outDir);
}

void convertRecording(const QString &name, const QString &input, const QString &work, bool again)
{
    const QString tagFile = tagFileOf(QFileInfo(input).absolutePath());
    for (const Variant &v : kVariants) {
        const QString dir = work + QStringLiteral("/out-") + QLatin1String(v.name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString title = name + QLatin1Char(' ') + QLatin1String(v.name);
        convertOnce(title, input, dir, v, tagFile, {});
        if (again) {
            // Every output exists now: every question is asked, the last ones answered Cancel.
            convertOnce(title + QStringLiteral(" again"), input, dir, v, tagFile, {});
            convertOnce(title + QStringLiteral(" cancelled at the second question"), input, dir, v, tagFile,
                        {true, false});
        }
        QDir(dir).removeRecursively();
    }
}

}

int main(int argc, char **argv)
{
    // The recording field and the names depend on the local time zone and the present.
    qputenv("TZ", "Europe/Berlin");
    // The analysis set fills the posture viewer, a window: on the offscreen platform, so
    // that no display is needed and none changes what is drawn.
    bool widgets = false;
    for (int i = 1; i < argc; ++i)
        widgets = widgets || std::strcmp(argv[i], "analysis") == 0;
    std::unique_ptr<QCoreApplication> app;
    if (widgets) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList sets = app->arguments().mid(1);
    if (sets.removeAll(QStringLiteral("--no-threads")) > 0)
        ThreadStarts::failFrom(1);
    if (sets.isEmpty())
        sets = {QStringLiteral("short"), QStringLiteral("half"), QStringLiteral("day")};
    const QStringList known = {QStringLiteral("short"), QStringLiteral("half"), QStringLiteral("day"),
                               QStringLiteral("analysis"), QStringLiteral("upload")};
    for (const QString &set : std::as_const(sets)) {
        if (!known.contains(set)) {
            std::fprintf(stderr, "unknown set %s\n", set.toUtf8().constData());
            return 1;
        }
    }

    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fputs("no working directory\n", stderr);
        return 1;
    }
    Digest::placeholder(work.path(), QStringLiteral("<work>"));
    for (const QString &set : sets) {
        const QString dir = work.path() + QLatin1Char('/') + set;
        QDir().mkpath(dir);
        if (set == QLatin1String("analysis") || set == QLatin1String("upload")) {
            // In a working directory of their own: the settings file and the outputs that
            // go to the working directory are theirs. Each pins the present its own way.
            QDir::setCurrent(dir);
            if (set == QLatin1String("analysis"))
                digestAnalysis(dir);
            else
                digestUpload(dir);
            QDir::setCurrent(work.path());
            QDir(dir).removeRecursively();
            continue;
        }
        Clock::setNowSource([] { return morning().addDays(400); });
        QString input;
        if (set == QLatin1String("short"))
            input = writeTrickyRecording(dir);
        else if (set == QLatin1String("half"))
            writeInterleavedEcgRecording(input = dir + QStringLiteral("/half.yrv"), 4, 30 * 60 * 4);
        else
            writeInterleavedEcgRecording(input = dir + QStringLiteral("/day.yrv"), 4, 24 * 3600 * 4);
        out(QStringLiteral("# %1 %2 %3").arg(set).arg(QFileInfo(input).size()).arg(Digest::sha256Hex(input)));
        convertRecording(set, input, dir, set != QLatin1String("day"));
        QDir(dir).removeRecursively();
    }
    std::fflush(stdout);
    return 0;
}
