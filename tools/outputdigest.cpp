// Converts a fixed set of raw recordings with every raw driver and data type through the
// scripted conversion host and prints, per conversion, the host's log, the overwrite
// questions in order, the progress shown and every output's name, size and SHA-256.
// Two builds that print the same converted the same files in the same way: keep the
// output of one and compare the other's with diff.
//   outputdigest [--no-threads] [short|half|day ...]   (default: all three)
// With --no-threads every thread start fails, as when the system gives none: the work is
// done on the calling thread, and the digest must not change.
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

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr qint64 kPacketTicks = 1024;
constexpr qint64 kSecond = 4096;

// The temporary directory's path, which differs from run to run, is printed as "<work>".
QString g_work;

void out(QString line)
{
    if (!g_work.isEmpty())
        line.replace(g_work, QStringLiteral("<work>"));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

QDateTime morning()
{
    return QDateTime(QDate(2014, 3, 10), QTime(9, 0));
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

void listOutputs(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile f(dir + QLatin1Char('/') + name);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
        out(QStringLiteral("  file %1 %2 %3").arg(name).arg(f.size()).arg(QString::fromLatin1(hash.result().toHex())));
    }
}

void printProgress(const RecordingProgressFactory &progress)
{
    for (const auto &r : progress.records) {
        QCryptographicHash values(QCryptographicHash::Sha256);
        for (int v : r.values)
            values.addData(QByteArray::number(v) + ' ');
        out(QStringLiteral("  progress \"%1\" %2..%3 shown after %4 ms, %5 values, last %6, labels %7; values %8")
                .arg(r.spec.label)
                .arg(r.spec.minimum)
                .arg(r.spec.maximum)
                .arg(r.spec.minimumDurationMs)
                .arg(r.values.size())
                .arg(r.values.isEmpty() ? -1 : r.values.last())
                .arg(r.labels.join(QLatin1Char('|')))
                .arg(QString::fromLatin1(values.result().toHex().left(16))));
    }
}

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
    QCoreApplication app(argc, argv);
    QStringList sets = app.arguments().mid(1);
    if (sets.removeAll(QStringLiteral("--no-threads")) > 0)
        ThreadStarts::failFrom(1);
    if (sets.isEmpty())
        sets = {QStringLiteral("short"), QStringLiteral("half"), QStringLiteral("day")};
    Clock::setNowSource([] { return morning().addDays(400); });

    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fputs("no working directory\n", stderr);
        return 1;
    }
    g_work = work.path();
    for (const QString &set : sets) {
        const QString dir = work.path() + QLatin1Char('/') + set;
        QDir().mkpath(dir);
        QString input;
        if (set == QLatin1String("short"))
            input = writeTrickyRecording(dir);
        else if (set == QLatin1String("half"))
            writeInterleavedEcgRecording(input = dir + QStringLiteral("/half.yrv"), 4, 30 * 60 * 4);
        else if (set == QLatin1String("day"))
            writeInterleavedEcgRecording(input = dir + QStringLiteral("/day.yrv"), 4, 24 * 3600 * 4);
        else {
            std::fprintf(stderr, "unknown set %s\n", set.toUtf8().constData());
            return 1;
        }
        QFile in(input);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (in.open(QIODevice::ReadOnly))
            hash.addData(&in);
        out(QStringLiteral("# %1 %2 %3").arg(set).arg(in.size()).arg(QString::fromLatin1(hash.result().toHex())));
        in.close();
        convertRecording(set, input, dir, set != QLatin1String("day"));
        QDir(dir).removeRecursively();
    }
    std::fflush(stdout);
    return 0;
}
