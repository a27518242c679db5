// Raw recordings to EDF+ and WAV through the converter's engine: raw files built here,
// options answered by the scripted host, every EDF+ output read back with EDFlib.
#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "edflibcheck.h"
#include "files/rawfile.h"
#include "files/wholefile.h"
#include "filesizelimit.h"
#include "olderfiles.h"
#include "platform/clock.h"
#include "platform/threadstart.h"
#include "rawfixture.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "syntheticecg.h"
#include "threadrefusal.h"
#include "workingdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr qint64 Second = 4096;
constexpr qint64 PacketTicks = 1024;
constexpr int GenericHeaderBytes = 2048;
constexpr int GenericRecordBytes = 4668;

// 9:00 on a winter day: the computer's offset is UTC+01:00 (TZ=Europe/Berlin).
QDateTime nineOClock()
{
    return QDateTime(QDate(2014, 3, 10), QTime(9, 0));
}

qint64 nineTicks()
{
    return ticksFromDateTime(nineOClock());
}

// The first tick at or after `ms` milliseconds past a whole second.
qint64 ticksAtMs(int ms)
{
    return (qint64(ms) * Second + 999) / 1000;
}

// The ramp RawFileBuilder::packet puts into sample i of a packet of `pdn`.
qint16 rampSample(int pdn, int i)
{
    return qint16((i + 1) * 4 + (pdn % 8) * 2048);
}

// One sensor's packets in a raw file.
struct SensorData {
    enum Content { Ramp, Ecg, Flat };
    int pdn = 3;
    qint64 first = 0;
    int packets = 40;
    Content content = Ramp;
    int ecgOffset = 0;    // ECG samples skipped at the start of the synthetic ECG
    int shortTail = 0;    // the last packets in short form (62 samples)
    bool varyingTemperature = false;  // a temperature that changes from packet to packet
};

// The synthetic ECG a sensor of `d` carries, and the beats it holds (from its first sample).
SyntheticEcg ecgOf(const SensorData &d)
{
    const int samples = d.packets * 64;
    SyntheticEcg full = makeSyntheticEcg((samples + d.ecgOffset) / 256 + 3, 11);
    SyntheticEcg ecg;
    ecg.samples = full.samples.mid(d.ecgOffset, samples);
    for (int b : full.beats)
        if (b >= d.ecgOffset && b < d.ecgOffset + samples)
            ecg.beats.append(b - d.ecgOffset);
    return ecg;
}

void addSensor(RawFileBuilder &raw, const SensorData &d)
{
    const SyntheticEcg ecg = d.content == SensorData::Ecg ? ecgOf(d) : SyntheticEcg();
    for (int k = 0; k < d.packets; ++k) {
        SensorDataPayload p = RawFileBuilder::packet(quint8(d.pdn), d.first + k * PacketTicks,
                                                     k >= d.packets - d.shortTail);
        if (d.content == SensorData::Ecg) {
            for (int i = 0; i < p.sampleCount; ++i)
                p.adc[i] = ecg.samples[64 * k + i];
        } else if (d.content == SensorData::Flat) {
            for (int i = 0; i < p.sampleCount; ++i)
                p.adc[i] = 400;
        }
        p.adc[0] = qint16(p.adc[0] & ~3);  // no marker bits
        if (d.varyingTemperature)
            p.temperature = quint8(60 + (k * 7) % 23);
        raw.add(p);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file of a directory by name.
QMap<QString, QByteArray> filesIn(const QString &dir)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        contents[name] = readAll(dir + "/" + name);
    return contents;
}

QByteArray field(const QByteArray &header, int offset, int width)
{
    return header.mid(offset, width);
}

QByteArray padded(const QByteArray &text, int width)
{
    return text + QByteArray(width - text.size(), ' ');
}

QByteArray area(const QByteArray &text)
{
    return text + QByteArray(60 - text.size(), '\0');
}

qint16 le16(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<qint16>(bytes.constData() + offset);
}

quint32 le32(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// A tag file beside the recording, with tags at the given milliseconds after 9:00. It is
// named after the second before, so that its first line's tag lies before the data.
QString writeTagFile(const QString &dir, const QList<QPair<int, QString>> &tags)
{
    const QDateTime origin = nineOClock().addSecs(-1);
    const QString stamp = origin.toString("yyyyMMdd_hhmmss");
    const QString path = dir + "/E" + stamp + "_TAG.txt";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write("0.000\tS" + stamp.toLatin1() + "\r\n");
    for (const auto &t : tags) {
        const int ms = t.first + 1000;
        f.write(QString("%1.%2\t%3\r\n").arg(ms / 1000).arg(ms % 1000, 3, 10, QChar('0')).arg(t.second).toUtf8());
    }
    return path;
}

#ifdef TAMRELO_HAVE_EDFLIB
// The onsets EDFlib read, in ticks from the file's start.
QVector<qint64> onsetTicks(const EdflibContents &c)
{
    QVector<qint64> out;
    for (long long onset : c.onsets)
        out.append(std::llround(double(onset) * Second / 1e7));
    return out;
}

QVector<int> prefix(const QVector<int> &v, int n)
{
    return v.mid(0, n);
}
#endif

// Progress that does `whenClosed` as it closes.
class ClosingProgress : public Progress {
public:
    ClosingProgress(std::unique_ptr<Progress> progress, std::function<void()> whenClosed)
        : m_progress(std::move(progress)), m_whenClosed(std::move(whenClosed))
    {
    }
    ~ClosingProgress() override
    {
        m_progress.reset();
        m_whenClosed();
    }
    void setRange(int minimum, int maximum) override { m_progress->setRange(minimum, maximum); }
    void setValue(int value) override { m_progress->setValue(value); }
    int value() const override { return m_progress->value(); }
    void setLabelText(const QString &text) override { m_progress->setLabelText(text); }
    bool wasCanceled() const override { return m_progress->wasCanceled(); }
    void processEvents() override { m_progress->processEvents(); }

private:
    std::unique_ptr<Progress> m_progress;
    std::function<void()> m_whenClosed;
};

// A host that does `whenWritten` as the progress of two sensors converted on workers
// closes: they are written then, and none of their outputs is in place yet.
struct BatchHost : ScriptedConversionHost {
    std::function<void()> whenWritten;
    bool batchRan = false;
    std::unique_ptr<Progress> createProgress(Progress::Spec spec) override
    {
        std::unique_ptr<Progress> progress = ScriptedConversionHost::createProgress(spec);
        if (spec.maximum != 2 || !spec.label.startsWith("Writing"))
            return progress;
        batchRan = true;
        if (!whenWritten)
            return progress;
        return std::make_unique<ClosingProgress>(std::move(progress), std::exchange(whenWritten, {}));
    }
};

}

class TestRawConversion : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;
    QDateTime m_now;

    QString dir() const { return m_dir->path(); }
    QString out(const QString &name) const { return m_dir->filePath(name); }

    QString writeRaw(std::initializer_list<int> slotPdns, const QList<SensorData> &sensors,
                     const QString &name = QStringLiteral("in.yrv"))
    {
        RawFileBuilder raw(slotPdns);
        for (const SensorData &d : sensors)
            addSensor(raw, d);
        const QString path = out(name);
        return raw.writeTo(path) ? path : QString();
    }

    static ScriptedConversionHost::OptionsAnswer answer(DataType type, bool rrFile = false,
                                                        const QString &tagFile = QString())
    {
        ScriptedConversionHost::OptionsAnswer a;
        a.edit = [=](ConvertOptionsChoices &f) {
            f.dataType = type;
            f.rrFile = rrFile;
            f.tagFile = tagFile;
        };
        return a;
    }
    // The same, with the outputs into `folder`.
    static ScriptedConversionHost::OptionsAnswer answerInto(const QString &folder, DataType type,
                                                            bool rrFile = false)
    {
        ScriptedConversionHost::OptionsAnswer a = answer(type, rrFile);
        const auto edit = a.edit;
        a.edit = [edit, folder](ConvertOptionsChoices &f) {
            edit(f);
            f.outDir = folder + "/";
        };
        return a;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
        m_now = nineOClock().addDays(30);
        Clock::setNowSource([this] { return m_now; });
    }
    void cleanup()
    {
        Clock::setNowSource(nullptr);
        m_dir.reset();
    }

    // Forty packets of one sensor from 9:00:00.000: no lead-in, the tail completes the
    // second record.
    void fortyPacketsToEdf()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, nineTicks(), 40}});
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());

        const QString path = out("E20140310_090000_3.edf");
        QCOMPARE(host.log, (QStringList{"PDN#3: EDF Conversion Finished, Saved in " + path,
                                        ">> Conversion Finished in 0 seconds"}));
        QCOMPARE(host.optionsShown.size(), 1);
        QCOMPARE(host.optionsShown[0].mode, ConvertMode::RawToEdf);
        QCOMPARE(host.optionsShown[0].viewerEntries, QStringList{"3"});

        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), GenericHeaderBytes + 2 * GenericRecordBytes);
        QCOMPARE(field(bytes, 0, 8), padded("0", 8));
        QCOMPARE(field(bytes, 8, 80), padded("X X X X", 80));
        QCOMPARE(field(bytes, 88, 80), padded("Startdate 10-MAR-2014 X X UTC+01:00_YRVKV003", 80));
        QCOMPARE(field(bytes, 168, 16), QByteArray("10.03.1409.00.00"));
        QCOMPARE(field(bytes, 184, 8), padded("2048", 8));
        QCOMPARE(field(bytes, 192, 44), padded("EDF+C", 44));
        QCOMPARE(field(bytes, 236, 8), padded("2", 8));  // the count rewritten
        QCOMPARE(field(bytes, 244, 8), padded("8", 8));
        QCOMPARE(field(bytes, 252, 4), padded("7", 4));
        auto areaOf = [&](int k) { return bytes.mid(GenericHeaderBytes + GenericRecordBytes * (k + 1) - 60, 60); };
        QCOMPARE(areaOf(0), area(QByteArray("+0\x14\x14\0+0\x14" "DataStart\x14\0", 19)));
        QCOMPARE(areaOf(1), area(QByteArray("+8\x14\x14\0+10\x14" "DataEnd\x14\0", 18)));

        // Record 1: the last 2 s of data, then the tail's made-up packets.
        const qsizetype r1 = GenericHeaderBytes + GenericRecordBytes;
        QCOMPARE(le16(bytes, r1 + 2 * (511)), rampSample(3, 63));         // last real ADC sample
        QCOMPARE(le16(bytes, r1 + 2 * 512), qint16(0));                    // first tail sample
        const qsizetype x1 = r1 + 2 * 2048, y1 = x1 + 64, z1 = y1 + 64, t1 = z1 + 256, a1 = t1 + 64;
        QCOMPARE(le16(bytes, x1 + 2 * 7), qint16(256));  // packet 39
        QCOMPARE(le16(bytes, x1 + 2 * 8), qint16(0));    // packet 40, made up
        QCOMPARE(le16(bytes, y1 + 2 * 8), qint16(0));
        QCOMPARE(le16(bytes, z1 + 2 * 31), qint16(16384));
        QCOMPARE(le16(bytes, z1 + 2 * 32), qint16(0));
        QCOMPARE(le16(bytes, t1 + 2 * 7), qint16(1600));
        QCOMPARE(le16(bytes, t1 + 2 * 8), qint16(1024));
        QCOMPARE(le16(bytes, t1 + 2 * 31), qint16(1024));
        QCOMPARE(le16(bytes, a1 + 2 * 8), qint16(-4000));
        QCOMPARE(le16(bytes, a1 + 2 * 31), qint16(-4000));

#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.fileType, EDFLIB_FILETYPE_EDFPLUS);
        QCOMPARE(c.records, 2LL);
        QCOMPARE(c.equipment, QStringLiteral("UTC+01:00 YRVKV003"));
        QCOMPARE(c.startHour, 9);
        QCOMPARE(c.startSecond, 0);
        for (int i = 0; i < 64; ++i)
            QCOMPARE(c.digital[0][i], int(rampSample(3, i)));
        QCOMPARE(c.digital[0][40 * 64 - 1], int(rampSample(3, 63)));
        QCOMPARE(c.texts, (QStringList{"DataStart", "DataEnd"}));
        QCOMPARE(onsetTicks(c), (QVector<qint64>{0, 40 * PacketTicks}));
#endif
    }

    // The lead-in fills the milliseconds between the whole second and the first packet.
    void leadIn_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("madeUpPackets");
        QTest::addColumn<bool>("extraEntry");
        QTest::addColumn<int>("adcZeros");
        QTest::addColumn<int>("zZeros");
        QTest::newRow("0 ms") << 0 << 0 << false << 0 << 0;
        QTest::newRow("125 ms: f is one half") << 125 << 0 << false << 32 << 2;
        QTest::newRow("126 ms") << 126 << 0 << true << 32 << 2;
        QTest::newRow("600 ms") << 600 << 2 << false << 153 << 9;
        QTest::newRow("875 ms: f is one half") << 875 << 3 << false << 224 << 14;
        QTest::newRow("900 ms") << 900 << 3 << true << 230 << 14;
    }
    void leadIn()
    {
        QFETCH(int, ms);
        QFETCH(int, madeUpPackets);
        QFETCH(bool, extraEntry);
        QFETCH(int, adcZeros);
        QFETCH(int, zZeros);
        const qint64 t1 = nineTicks() + ticksAtMs(ms);
        const qint64 last = t1 + 39 * PacketTicks;
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, t1, 40}});
        // A user tag 5.25 s after the first packet, and one on the last packet.
        const int tagMs = ms + 5250;
        const QString tags = writeTagFile(dir(), {{tagMs, "tag"}, {ms + 9750, "end"}});
        host.optionsAnswers = {answer(DataType::Generic, false, tags)};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());
        const QString path = out("E20140310_090000_3.edf");
        QCOMPARE(host.log.first(), "PDN#3: EDF Conversion Finished, Saved in " + path);
        QCOMPARE(readAll(path).size(), GenericHeaderBytes + 2 * GenericRecordBytes);

#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, 2LL);
        QCOMPARE(c.startSecond, 0);
        // ADC: the zeros, then the first packet's samples.
        QCOMPARE(prefix(c.digital[0], adcZeros), QVector<int>(adcZeros, 0));
        QCOMPARE(c.digital[0][adcZeros], int(rampSample(3, 0)));
        // Z: the zeros, then the first packet's values.
        QCOMPARE(prefix(c.digital[3], zZeros), QVector<int>(zZeros, 0));
        QCOMPARE(c.digital[3][zZeros], 16384);
        // Per-packet series: the extra entry, the made-up packets, then the first packet.
        const int entries = madeUpPackets + (extraEntry ? 1 : 0);
        QVector<int> activity;
        if (extraEntry)
            activity.append(4);
        activity += QVector<int>(madeUpPackets, -4000);
        QCOMPARE(prefix(c.digital[5], entries), activity);
        QCOMPARE(prefix(c.digital[4], entries + 1), QVector<int>(entries, 1024) << 1600);
        QCOMPARE(c.digital[1][entries], 256);
        // Every tag where it happened, counted from the file's whole second.
        QCOMPARE(c.texts, (QStringList{"DataStart", "tag", "end", "DataEnd"}));
        const qint64 first = t1 - nineTicks();
        QCOMPARE(onsetTicks(c), (QVector<qint64>{first, ticksFromMs(tagMs), ticksFromMs(ms + 9750),
                                                 last + PacketTicks - nineTicks()}));
#endif
    }

    // Our file converted again with the dialog's defaults, temperature averaging among
    // them, keeps every sample: a file averaged once is not averaged anew, whatever the
    // lead-in in front of its first packet, and however often the dialog prepares it.
    void convertedAgainKeepsEverySample_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("views");  // of the second conversion's dialog, before its OK
        QTest::newRow("on the second") << 0 << 0;
        QTest::newRow("600 ms past") << 600 << 0;
        QTest::newRow("900 ms past: the extra entry") << 900 << 0;
        QTest::newRow("900 ms past, viewed first") << 900 << 1;
    }
    void convertedAgainKeepsEverySample()
    {
        QFETCH(int, ms);
        QFETCH(int, views);
        SensorData d;
        d.first = nineTicks() + ticksAtMs(ms);
        d.varyingTemperature = true;
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {d});
        QVERIFY(ConversionEngine(&host).convertRawToEdf());
        const QString first = out("E20140310_090000_3.edf");

        QTemporaryDir again;
        ScriptedConversionHost second;
        second.input = first;
        ScriptedConversionHost::OptionsAnswer defaults;
        defaults.edit = [&again](ConvertOptionsChoices &f) {
            QVERIFY(f.averageTemperature);
            f.outDir = again.path() + "/";
        };
        defaults.views = views;
        second.optionsAnswers = {defaults};
        QVERIFY(ConversionEngine(&second).convertEdfToEdf());
        const QString path = QDir(again.path()).filePath("E20140310_090000_3.edf");
        QCOMPARE(readAll(path).size(), readAll(first).size());

#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents a = readWithEdflib(first);
        const EdflibContents b = readWithEdflib(path);
        QCOMPARE(a.result, 0);
        QCOMPARE(b.result, 0);
        // The raw conversion averaged 2-s blocks of a changing temperature.
        const int lead = ms == 0 ? 0 : ms == 600 ? 2 : 4;
        int block = 0;
        for (int k = 0; k < 8; ++k)
            block += (60 + (k * 7) % 23) * 16;
        QCOMPARE(prefix(a.digital[4], lead + 8), QVector<int>(lead, 1024) + QVector<int>(8, block / 8));
        for (int signal = 0; signal < 6; ++signal) {
            const QVector<int> &mine = b.digital.at(signal);
            const QVector<int> &theirs = a.digital.at(signal);
            QCOMPARE(mine.size(), theirs.size());
            for (int i = 0; i < mine.size(); ++i)
                QVERIFY2(mine.at(i) == theirs.at(i), qPrintable(QStringLiteral("%1, sample %2: %3, was %4")
                                                                    .arg(a.labels.at(signal)).arg(i)
                                                                    .arg(mine.at(i)).arg(theirs.at(i))));
        }
        QCOMPARE(b.texts, a.texts);
        QCOMPARE(onsetTicks(b), onsetTicks(a));
#endif
    }

    // Many short packets leave the ADC series short; the records still end with the data.
    void shortPacketsKeepTheEnd()
    {
        ScriptedConversionHost host;
        SensorData d{3, nineTicks(), 1216};
        d.shortTail = 1200;  // 2400 samples short of 64 a packet
        host.input = writeRaw({3}, {d});
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());
        const QString path = out("E20140310_090000_3.edf");
        QCOMPARE(host.log.first(), "PDN#3: EDF Conversion Finished, Saved in " + path);
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, 39LL);  // 38 of data, one of the tail
        QCOMPARE(c.digital[0][16 * 64 + 1200 * 62 - 1], int(rampSample(3, 61)));
        QCOMPARE(c.digital[4][1215], 1600);
        QCOMPARE(c.digital[4][1216], 1024);
        QCOMPARE(c.texts.last(), QStringLiteral("DataEnd"));
        QCOMPARE(onsetTicks(c).last(), 1216 * PacketTicks);
#endif
    }

    void rawToWav()
    {
        const qint64 t1 = nineTicks() + ticksAtMs(600);
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, t1, 40}});
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToWav());
        QCOMPARE(host.optionsShown[0].mode, ConvertMode::RawToWav);
        QCOMPARE(host.log, (QStringList{"PDN#3: WAV Conversion Finished, Saved in " + out("E20140310_090000_3_<1,2>.wav"),
                                        ">> Conversion Finished in 0 seconds"}));

        const QByteArray adc = readAll(out("E20140310_090000_3_1.wav"));
        const int adcFrames = 153 + 40 * 64;
        QCOMPARE(adc.size(), 44 + 2 * adcFrames);
        QCOMPARE(adc.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(adc, 4), quint32(36 + 2 * adcFrames));
        QCOMPARE(adc.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(adc.constData() + 22), quint16(1));
        QCOMPARE(le32(adc, 24), 256u);
        QCOMPARE(le32(adc, 40), quint32(2 * adcFrames));
        QCOMPARE(le16(adc, 44 + 2 * 152), qint16(0));
        QCOMPARE(le16(adc, 44 + 2 * 153), rampSample(3, 0));

        const QByteArray motion = readAll(out("E20140310_090000_3_2.wav"));
        const int motionFrames = 8 + 40 * 4;  // four frames a packet: the ninth Z zero has no packet
        QCOMPARE(motion.size(), 44 + 10 * motionFrames);
        QCOMPARE(qFromLittleEndian<quint16>(motion.constData() + 22), quint16(5));
        QCOMPARE(le32(motion, 24), 16u);
        QCOMPARE(le32(motion, 40), quint32(10 * motionFrames));
        // Frame 0, a made-up packet: X, Y, Z, temperature 1024 scaled, activity 4.
        QCOMPARE(le16(motion, 44), qint16(0));
        QCOMPARE(le16(motion, 46), qint16(0));
        QCOMPARE(le16(motion, 48), qint16(0));
        QCOMPARE(le16(motion, 50), qint16(8364));
        QCOMPARE(le16(motion, 52), qint16(4));
        // Frame 8: the first real packet's X (entries 0 and 1 are made up), Z still a zero.
        QCOMPARE(le16(motion, 44 + 10 * 8), qint16(256));
        QCOMPARE(le16(motion, 44 + 10 * 8 + 4), qint16(0));
        QCOMPARE(le16(motion, 44 + 10 * 9 + 4), qint16(16384));
        QVERIFY(!QFile::exists(out("E20140310_090000_3.edf")));
    }

    // The outputs derived by data type, in both drivers.
    void derivedOutputs_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<DataType>("type");
        QTest::newRow("EDF+, ECG") << false << DataType::Ecg;
        QTest::newRow("EDF+, EEG") << false << DataType::Eeg;
        QTest::newRow("WAV, ECG") << true << DataType::Ecg;
        QTest::newRow("WAV, EEG") << true << DataType::Eeg;
    }
    void derivedOutputs()
    {
        QFETCH(bool, wav);
        QFETCH(DataType, type);
        // One minute of ECG from 0.7 s past the second: a lead-in of 179 samples and an extra entry.
        SensorData d{5, nineTicks() + ticksAtMs(700), 4 * 60, SensorData::Ecg};
        const int lead = 179;
        ScriptedConversionHost host;
        host.input = writeRaw({5}, {d});
        const QString tags = writeTagFile(dir(), {{12500, "tag"}});
        host.optionsAnswers = {answer(type, true, tags)};
        ConversionEngine engine(&host);
        QVERIFY(wav ? engine.convertRawToWav() : engine.convertRawToEdf());

        const QString stem = out("E20140310_090000_5");
        const QString derived = stem + (type == DataType::Ecg ? "_ECG" : "_EEG") + (wav ? ".wav" : ".edf");
        QCOMPARE(host.log, (QStringList{wav ? "PDN#5: WAV Conversion Finished, Saved in " + stem + "_<1,2>.wav"
                                            : "PDN#5: EDF Conversion Finished, Saved in " + stem + ".edf",
                                        "Created metadata output file " + derived,
                                        ">> Conversion Finished in 0 seconds"}));
        QCOMPARE(QFile::exists(stem + "_RR.txt"), type == DataType::Ecg);
        QVERIFY(!QFile::exists(stem + (type == DataType::Ecg ? "_EEG" : "_ECG") + (wav ? ".wav" : ".edf")));

        if (type == DataType::Ecg) {
            // The RR text follows the beats of the ECG, behind the lead-in. (Without the EDF+
            // file's tail, the search may not reach a beat in the last second.)
            QList<QByteArray> lines = readAll(stem + "_RR.txt").split('\n');
            QCOMPARE(lines.takeLast(), QByteArray());
            const QVector<int> beats = ecgOf(d).beats;
            QVERIFY(lines.size() == beats.size() - 1 || (wav && lines.size() == beats.size() - 2));
            for (int i = 0; i < lines.size(); ++i) {
                const double time = lines[i].split(' ').first().toDouble();
                QVERIFY2(std::abs(time - (beats[i + 1] + lead) / 256.0) < 0.03, lines[i].constData());
            }
        }
        const QByteArray bytes = readAll(derived);
        if (wav) {
            const bool ecg = type == DataType::Ecg;
            QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 22), quint16(ecg ? 5 : 10));
            QCOMPARE(le32(bytes, 24), ecg ? 32u : 1u);
            const quint32 frames = le32(bytes, 40) / (ecg ? 10 : 20);
            QCOMPARE(bytes.size(), qsizetype(44 + le32(bytes, 40)));
            if (ecg)
                QVERIFY(frames > 50 * 32 && frames <= 60 * 32);  // up to the last beat
            else
                QCOMPARE(frames, 60u);
            return;
        }
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents main = readWithEdflib(stem + ".edf");
        const EdflibContents c = readWithEdflib(derived);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.fileType, EDFLIB_FILETYPE_EDFPLUS);
        QCOMPARE(c.equipment, QStringLiteral("UTC+01:00 YRVKV005"));
        QCOMPARE(c.startHour, 9);
        if (type == DataType::Ecg) {
            QCOMPARE(c.records, main.records);  // the generic file's count: 9
            QCOMPARE(c.labels.first(), QStringLiteral("RR"));
            // RR intervals of 60 .. 80 bpm once the first interval is complete.
            const int rr = c.digital[0][20 * 32];
            QVERIFY2(rr > 7500 && rr < 10000, qPrintable(QString::number(rr)));
        } else {
            QCOMPARE(c.records, (60 + 8) / 8LL);  // one level a second, lead-in and tail included
            QCOMPARE(c.labels.first(), QStringLiteral("M2"));
        }
        // The user tag at the same onset as in the generic file.
        QCOMPARE(c.texts, QStringList{"tag"});
        QCOMPARE(onsetTicks(c), QVector<qint64>{ticksFromMs(12500)});
        QCOMPARE(main.texts, (QStringList{"DataStart", "tag", "DataEnd"}));
        QCOMPARE(onsetTicks(main)[1], ticksFromMs(12500));
#endif
    }

    // Two sensors with ECG, and a named sensor without packets.
    void twoSensorsWithEcg()
    {
        const SensorData a{5, nineTicks(), 4 * 40, SensorData::Ecg};
        SensorData b{9, nineTicks() + ticksAtMs(300), 4 * 50, SensorData::Ecg, 256 * 7 + 90};
        ScriptedConversionHost host;
        host.input = writeRaw({5, 7, 9}, {a, b});
        ScriptedConversionHost::OptionsAnswer ok = answer(DataType::Ecg, true);
        QStringList logAtDialog;
        const auto edit = ok.edit;
        ok.edit = [&, edit](ConvertOptionsChoices &f) {
            logAtDialog = host.log;
            edit(f);
        };
        host.optionsAnswers = {ok};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());

        QCOMPARE(logAtDialog, QStringList{"PDN#7: Not enough data"});
        const QString stemA = out("E20140310_090000_5"), stemB = out("E20140310_090000_9");
        QCOMPARE(host.log, (QStringList{"PDN#7: Not enough data",
                                        "PDN#5: EDF Conversion Finished, Saved in " + stemA + ".edf",
                                        "Created metadata output file " + stemA + "_ECG.edf",
                                        "PDN#9: EDF Conversion Finished, Saved in " + stemB + ".edf",
                                        "Created metadata output file " + stemB + "_ECG.edf",
                                        ">> Conversion Finished in 0 seconds"}));
        QCOMPARE(host.optionsShown[0].viewerEntries, (QStringList{"5", "9"}));

        // Each RR text holds its own sensor's beats (the second's lead-in shifts them by 76 samples).
        const struct {
            QString stem;
            SensorData data;
            int lead;
        } sensors[] = {{stemA, a, 0}, {stemB, b, 76}};
        for (const auto &s : sensors) {
            const QList<QByteArray> lines = readAll(s.stem + "_RR.txt").split('\n');
            const QVector<int> beats = ecgOf(s.data).beats;
            QCOMPARE(lines.size() - 1, beats.size() - 1);
            for (int i = 1; i < beats.size(); ++i) {
                const double time = lines[i - 1].split(' ').first().toDouble();
                QVERIFY2(std::abs(time - (beats[i] + s.lead) / 256.0) < 0.03, lines[i - 1].constData());
            }
#ifdef TAMRELO_HAVE_EDFLIB
            const EdflibContents main = readWithEdflib(s.stem + ".edf");
            const EdflibContents hrv = readWithEdflib(s.stem + "_ECG.edf");
            QCOMPARE(main.result, 0);
            QCOMPARE(hrv.result, 0);
            QCOMPARE(hrv.records, main.records);
            const QVector<qint16> ecg = ecgOf(s.data).samples;
            for (int i = 0; i < ecg.size(); i += 97)
                QCOMPARE(main.digital[0][s.lead + i], int(i % 64 ? ecg[i] : ecg[i] & ~3));
#endif
        }
    }

    // Sensors converted side by side on worker threads write the same files and log the
    // same lines in the same order as one after the other; a sensor whose outputs exist
    // waits for those before it, and its question comes after their lines.
    void workersKeepTheOrder_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("rrFile");
        QTest::newRow("EDF+ with ECG and RR text") << false << int(DataType::Ecg) << true;
        QTest::newRow("EDF+ with EEG") << false << int(DataType::Eeg) << false;
        QTest::newRow("EDF+ generic") << false << int(DataType::Generic) << false;
        QTest::newRow("WAV with ECG and RR text") << true << int(DataType::Ecg) << true;
        QTest::newRow("WAV with EEG") << true << int(DataType::Eeg) << false;
    }
    void workersKeepTheOrder()
    {
        QFETCH(bool, wav);
        QFETCH(int, type);
        QFETCH(bool, rrFile);
        // Five sensors of different lengths and lead-ins, one of them flat (no heartbeats),
        // and one that stops early, so that the workers finish out of slot order.
        const QList<SensorData> sensors = {
            {5, nineTicks(), 4 * 90, SensorData::Ecg},
            {9, nineTicks() + ticksAtMs(300), 4 * 20, SensorData::Ecg, 256 * 7 + 90},
            {11, nineTicks() + ticksAtMs(640), 4 * 60, SensorData::Flat},
            {12, nineTicks() + ticksAtMs(90), 4 * 70, SensorData::Ecg, 256 * 3, 2},
            {14, nineTicks() + 2 * Second, 4 * 30, SensorData::Ecg, 999},
        };
        const QString input = writeRaw({5, 9, 11, 12, 14}, sensors);
        const auto run = [&](int threads, const QString &outDir, QList<int> *logAtQuestion, QList<bool> answers) {
            struct Host : ScriptedConversionHost {
                QList<int> *logAtQuestion = nullptr;
                bool confirmOverwrite(const QStringList &existing, bool replacesInput) override
                {
                    logAtQuestion->append(int(log.size()));
                    return ScriptedConversionHost::confirmOverwrite(existing, replacesInput);
                }
            } host;
            QList<int> ignored;
            host.logAtQuestion = logAtQuestion ? logAtQuestion : &ignored;
            host.input = input;
            host.overwriteAnswers = answers;
            host.optionsAnswers = {answerInto(outDir, DataType(type), rrFile)};
            ConversionEngine engine(&host);
            engine.rawWorkerThreads = threads;
            const bool done = wav ? engine.convertRawToWav() : engine.convertRawToEdf();
            return std::make_pair(done, host.log);
        };
        QVERIFY(QDir().mkpath(out("serial")) && QDir().mkpath(out("workers")) && QDir().mkpath(out("mixed")));
        const auto serial = run(1, out("serial"), nullptr, {});
        QVERIFY(serial.first);
        for (int threads : {0, 2, 3}) {
            for (const QString &name : QDir(out("workers")).entryList(QDir::Files))
                QVERIFY(QFile::remove(out("workers/") + name));
            const auto workers = run(threads, out("workers"), nullptr, {});
            QVERIFY(workers.first);
            QCOMPARE(QStringList(workers.second).replaceInStrings(out("workers"), out("serial")), serial.second);
            QCOMPARE(filesIn(out("workers")), filesIn(out("serial")));
        }

        // The fourth sensor's main output exists: the first three convert at once, then the
        // question comes after their lines; Cancel keeps their files and stops there.
        const QMap<QString, QByteArray> all = filesIn(out("serial"));
        const QString fourth = wav ? "E20140310_090000_12_1.wav" : "E20140310_090000_12.edf";
        QVERIFY(all.contains(fourth));
        {
            QFile f(out("mixed/") + fourth);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older");
        }
        QList<int> logAtQuestion;
        const auto mixed = run(0, out("mixed"), &logAtQuestion, {false});
        QVERIFY(!mixed.first);
        QStringList expected;
        for (const QString &line : serial.second) {
            if (line.contains("_12"))
                break;
            expected.append(QString(line).replace(out("serial"), out("mixed")));
        }
        QCOMPARE(mixed.second, expected);
        QCOMPARE(logAtQuestion, QList<int>{int(expected.size())});
        const QMap<QString, QByteArray> kept = filesIn(out("mixed"));
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it.key() == fourth)
                QCOMPARE(it.value(), QByteArray("older"));
            else
                QCOMPARE(it.value(), all.value(it.key()));
        }
        QVERIFY(!kept.contains(wav ? "E20140310_090002_14_1.wav" : "E20140310_090002_14.edf"));
        QVERIFY(kept.contains(wav ? "E20140310_090000_11_1.wav" : "E20140310_090000_11.edf"));
    }

    // Threads that cannot be started, by the seam at chosen starts or by the system for
    // all: the work they would have done is done on the calling thread, and the conversion
    // ends with the same files and lines as one on the calling thread alone.
    void threadsRefused_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<int>("failCount");
        QTest::addColumn<bool>("system");
        const int ecg = int(DataType::Ecg);
        const int eeg = int(DataType::Eeg);
        QTest::newRow("the first start fails") << 0 << ecg << 1 << 1 << false;
        QTest::newRow("the second start fails") << 0 << ecg << 2 << 1 << false;
        QTest::newRow("the fourth start fails") << 4 << ecg << 4 << 1 << false;
        QTest::newRow("from the sixth start on") << 4 << ecg << 6 << -1 << false;
        QTest::newRow("from the eighth start on, EEG") << 4 << eeg << 8 << -1 << false;
        QTest::newRow("every start fails") << 3 << ecg << 1 << -1 << false;
        QTest::newRow("the system gives none") << 0 << ecg << 0 << 0 << true;
        QTest::newRow("the system gives none, EEG") << 3 << eeg << 0 << 0 << true;
        QTest::newRow("the system gives none, one thread") << 1 << ecg << 0 << 0 << true;
    }
    void threadsRefused()
    {
        QFETCH(int, threads);
        QFETCH(int, type);
        QFETCH(int, failFrom);
        QFETCH(int, failCount);
        QFETCH(bool, system);
        const QList<SensorData> sensors = {
            {5, nineTicks(), 4 * 90, SensorData::Ecg},
            {9, nineTicks() + ticksAtMs(300), 4 * 40, SensorData::Ecg, 256 * 7 + 90},
            {12, nineTicks() + ticksAtMs(90), 4 * 70, SensorData::Ecg, 256 * 3, 2},
            {14, nineTicks() + 2 * Second, 4 * 30, SensorData::Ecg, 999},
        };
        const QString input = writeRaw({5, 9, 12, 14}, sensors);
        const auto run = [&](int workers, const QString &outDir) {
            ScriptedConversionHost host;
            host.input = input;
            host.optionsAnswers = {answerInto(outDir, DataType(type), type == int(DataType::Ecg))};
            ConversionEngine engine(&host);
            engine.rawWorkerThreads = workers;
            const bool done = engine.convertRawToEdf();
            QStringList lines = host.log;
            lines.replaceInStrings(outDir, "<out>");
            lines.replaceInStrings(QRegularExpression("in \\d+ seconds"), "in <n> seconds");
            return std::make_pair(done, lines);
        };
        QVERIFY(QDir().mkpath(out("serial")) && QDir().mkpath(out("refused")));
        const auto serial = run(1, out("serial"));
        QVERIFY(serial.first);
        std::pair<bool, QStringList> refused;
        {
            std::unique_ptr<SystemRefusesThreads> noThreads;
            if (system)
                noThreads = std::make_unique<SystemRefusesThreads>();
            else
                ThreadStarts::failFrom(failFrom, failCount);
            refused = run(threads, out("refused"));
            // The start chosen to fail came.
            QVERIFY(system || ThreadStarts::tried() >= failFrom);
            ThreadStarts::failNone();
        }
        QVERIFY(refused.first);
        QCOMPARE(refused.second, serial.second);
        QCOMPARE(filesIn(out("refused")), filesIn(out("serial")));
        QVERIFY(filesIn(out("serial")).size() >= 8);
    }

    // Tags of the chosen range beyond one sensor's data: a later one stays out of the shorter
    // recording's files, an earlier one is counted back from the later recording's start.
    void tagsOutsideASensorsData()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({3, 4}, {{3, nineTicks(), 40}, {4, nineTicks() + 2 * Second, 80}});
        const QString tags = writeTagFile(dir(), {{1000, "early"}, {15000, "late"}});
        host.optionsAnswers = {answer(DataType::Generic, false, tags)};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());
        QCOMPARE(readAll(out("E20140310_090000_3.edf")).size(), GenericHeaderBytes + 2 * GenericRecordBytes);
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents a = readWithEdflib(out("E20140310_090000_3.edf"));
        QCOMPARE(a.result, 0);
        QCOMPARE(a.texts, (QStringList{"DataStart", "early", "DataEnd"}));
        const EdflibContents b = readWithEdflib(out("E20140310_090002_4.edf"));
        QCOMPARE(b.result, 0);
        QCOMPARE(b.texts, (QStringList{"DataStart", "early", "late", "DataEnd"}));
        QCOMPARE(onsetTicks(b), (QVector<qint64>{0, -Second, 13 * Second, 80 * PacketTicks}));
#endif
    }

    // The derived files place tags two a record whatever their times, and take the whole
    // tag list: a sensor that stops early has no room for the tags of a longer one. The
    // file keeps the first ones, and the log says how many are missing.
    void derivedFileWithoutRoomForEveryTag_data()
    {
        QTest::addColumn<DataType>("type");
        QTest::newRow("HRV") << DataType::Ecg;
        QTest::newRow("band power") << DataType::Eeg;
    }
    void derivedFileWithoutRoomForEveryTag()
    {
        QFETCH(DataType, type);
        ScriptedConversionHost host;
        host.input = writeRaw({3, 4}, {{3, nineTicks(), 40, SensorData::Ecg}, {4, nineTicks(), 240, SensorData::Ecg}});
        const QList<QPair<int, QString>> tags = {{5000, "a"}, {20000, "b"}, {25000, "c"},
                                                 {30000, "d"}, {35000, "e"}, {40000, "f"}};
        host.optionsAnswers = {answer(type, false, writeTagFile(dir(), tags))};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());

        const QString suffix = type == DataType::Ecg ? "_ECG.edf" : "_EEG.edf";
        const QString shorter = out("E20140310_090000_3") + suffix;
        const QString longer = out("E20140310_090000_4") + suffix;
        QCOMPARE(host.log, (QStringList{"PDN#3: EDF Conversion Finished, Saved in " + out("E20140310_090000_3.edf"),
                                        "Created metadata output file " + shorter,
                                        "Tags left out of " + shorter + ": 2 of 6 (the file has no record left for them)",
                                        "PDN#4: EDF Conversion Finished, Saved in " + out("E20140310_090000_4.edf"),
                                        "Created metadata output file " + longer,
                                        ">> Conversion Finished in 0 seconds"}));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(shorter);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, 2LL);
        QCOMPARE(c.texts, (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(onsetTicks(c), (QVector<qint64>{5 * Second, 20 * Second, 25 * Second, 30 * Second}));
        const EdflibContents d = readWithEdflib(longer);
        QCOMPARE(d.result, 0);
        QCOMPARE(d.texts, (QStringList{"a", "b", "c", "d", "e", "f"}));
#endif
    }

    void flatAdcHasNoHeartbeats_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::newRow("EDF+") << false;
        QTest::newRow("WAV") << true;
    }
    void flatAdcHasNoHeartbeats()
    {
        QFETCH(bool, wav);
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, nineTicks(), 4 * 30, SensorData::Flat}});
        host.optionsAnswers = {answer(DataType::Ecg, true)};
        ConversionEngine engine(&host);
        QVERIFY(wav ? engine.convertRawToWav() : engine.convertRawToEdf());
        QCOMPARE(host.log.size(), 3);
        QCOMPARE(host.log[1], QStringLiteral("No heartbeats found"));
        QCOMPARE(host.log[2], QStringLiteral(">> Conversion Finished in 0 seconds"));
        const QString stem = out("E20140310_090000_3");
        QVERIFY(!QFile::exists(stem + (wav ? "_ECG.wav" : "_ECG.edf")));
        QVERIFY(!QFile::exists(stem + "_RR.txt"));
    }

    // Under a second of data: no band level, so no band-power WAV file.
    void nothingToHold()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, nineTicks(), 3}});
        host.optionsAnswers = {answer(DataType::Eeg)};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToWav());
        QCOMPARE(host.log, (QStringList{"PDN#3: WAV Conversion Finished, Saved in " + out("E20140310_090000_3_<1,2>.wav"),
                                        ">> Conversion Finished in 0 seconds"}));
        QVERIFY(!QFile::exists(out("E20140310_090000_3_EEG.wav")));
    }

    // Cancel at the second sensor's overwrite question ends the conversion there.
    void cancelAtTheSecondSensor()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({5, 9}, {{5, nineTicks(), 40, SensorData::Ecg}, {9, nineTicks(), 40}});
        const QString stemA = out("E20140310_090000_5"), second = out("E20140310_090000_9.edf");
        {
            QFile f(second);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older");
        }
        host.optionsAnswers = {answer(DataType::Eeg)};
        host.overwriteAnswers = {false};
        ConversionEngine engine(&host);
        QVERIFY(!engine.convertRawToEdf());
        QCOMPARE(host.log, (QStringList{"PDN#5: EDF Conversion Finished, Saved in " + stemA + ".edf",
                                        "Created metadata output file " + stemA + "_EEG.edf"}));
        QCOMPARE(host.overwriteQuestions, QList<QStringList>{{second}});
        QCOMPARE(readAll(second), QByteArray("older"));
#ifdef TAMRELO_HAVE_EDFLIB
        QCOMPARE(readWithEdflib(stemA + ".edf").result, 0);
        QCOMPARE(readWithEdflib(stemA + "_EEG.edf").result, 0);
#endif
    }

    // Two slots naming one sensor write the same names: the second asks about the first's files.
    void twoSlotsOfOneSensor()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({3, 3}, {{3, nineTicks(), 40}});
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToWav());
        const QString pair = out("E20140310_090000_3_<1,2>.wav");
        QCOMPARE(host.log, (QStringList{"PDN#3: WAV Conversion Finished, Saved in " + pair,
                                        "PDN#3: WAV Conversion Finished, Saved in " + pair,
                                        ">> Conversion Finished in 0 seconds"}));
        QCOMPARE(host.overwriteQuestions,
                 QList<QStringList>{(QStringList{out("E20140310_090000_3_1.wav"), out("E20140310_090000_3_2.wav")})});
    }

    // A full disk or an output that cannot be made: the sensor's problem line with the
    // system's reason after it, never its finish line; the next sensor goes on. When no
    // sensor has an output to show, the conversion says so after its elapsed line.
    void outputsThatFail_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<QString>("full");  // the output that is a link to /dev/full
        QTest::addColumn<QString>("line");  // the first sensor's line ("" for none)
        QTest::newRow("generic file") << false << "_5.edf" << "PDN#5: Problem with output files";
        QTest::newRow("first WAV") << true << "_5_1.wav" << "PDN#5: Problem with output files";
        QTest::newRow("second WAV") << true << "_5_2.wav" << "PDN#5: Problem with output files";
        QTest::newRow("HRV file") << false << "_5_ECG.edf" << "Problem with creating metadata output file %1";
        QTest::newRow("HRV WAV") << true << "_5_ECG.wav" << "Problem with creating metadata output file %1";
        QTest::newRow("RR text") << false << "_5_RR.txt" << "Problem with creating metadata output file %1";
        QTest::newRow("no directory") << false << "" << "PDN#5: Problem with output files";
    }
    void outputsThatFail()
    {
        QFETCH(bool, wav);
        QFETCH(QString, full);
        QFETCH(QString, line);
        if (!QFile::exists("/dev/full") && !full.isEmpty())
            QSKIP("no /dev/full");
        ScriptedPrompt prompt;  // OK to the RR text's own overwrite question
        ScriptedConversionHost host;
        host.input = writeRaw({5, 9}, {{5, nineTicks(), 4 * 40, SensorData::Ecg}, {9, nineTicks(), 40}});
        const QString stem = out("E20140310_090000");
        const QString fullPath = stem + full;
        ScriptedConversionHost::OptionsAnswer a = answer(DataType::Ecg, true);
        if (full.isEmpty()) {
            // A directory that cannot hold files: its name is taken by a file.
            QFile blocker(out("taken"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            const auto edit = a.edit;
            a.edit = [=](ConvertOptionsChoices &f) {
                edit(f);
                f.outDir = out("taken") + "/";
            };
        } else {
            QVERIFY(QFile::link("/dev/full", fullPath));
        }
        host.optionsAnswers = {a};
        ConversionEngine engine(&host);
        QCOMPARE(wav ? engine.convertRawToWav() : engine.convertRawToEdf(), !full.isEmpty());

        const bool derived = line.startsWith("Problem with creating");
        const QString finished = wav ? "PDN#5: WAV Conversion Finished, Saved in " + stem + "_5_<1,2>.wav"
                                     : "PDN#5: EDF Conversion Finished, Saved in " + stem + "_5.edf";
        QCOMPARE(host.log.first(), derived ? finished : line);
        // The problem line, then why: the disk is full, or the folder is a file.
        const qsizetype problemAt = host.log.indexOf(derived ? line.arg(fullPath) : line);
        QVERIFY(problemAt >= 0 && problemAt + 1 < host.log.size());
        const QString failedPath = full.isEmpty() ? out("taken/") + "E20140310_090000" + (wav ? "_5_1.wav" : "_5.edf")
                                                  : fullPath;
        QCOMPARE(host.log.at(problemAt + 1),
                 failedPath + ": " + qt_error_string(full.isEmpty() ? ENOTDIR : ENOSPC));
        QVERIFY(!host.log.contains(finished) || derived);
        if (derived) {
            QVERIFY(host.log.contains(line.arg(fullPath)));
            // The HRV output of a failed RR text is still made; a failed HRV output is not claimed.
            const QString hrv = stem + (wav ? "_5_ECG.wav" : "_5_ECG.edf");
            QCOMPARE(host.log.contains("Created metadata output file " + hrv), full == "_5_RR.txt");
        } else {
            QCOMPARE(host.log.filter("PDN#5").size(), 1);
        }
        // The second sensor follows (into the same directory), and the conversion ends.
        QCOMPARE(host.log.filter("PDN#9: ").size(), 1);
        if (full.isEmpty()) {
            QCOMPARE(host.log.filter("PDN#9: ").first(), QStringLiteral("PDN#9: Problem with output files"));
            QCOMPARE(host.log.mid(host.log.size() - 2),
                     (QStringList{">> Conversion Finished in 0 seconds", ">> No sensor was converted"}));
        } else {
            QVERIFY(host.log.filter("PDN#9: ").first().contains("Conversion Finished, Saved in"));
            QCOMPARE(host.log.last(), QStringLiteral(">> Conversion Finished in 0 seconds"));
        }
    }

    // A disk that fills up part way: the file keeps what it holds, and its header says so.
    void fileCutShortCountsWhatItHolds_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::newRow("EDF+") << false;
        QTest::newRow("WAV") << true;
    }
    void fileCutShortCountsWhatItHolds()
    {
        QFETCH(bool, wav);
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, nineTicks(), 4 * 60}});
        ConversionEngine engine(&host);
        constexpr rlim_t Quota = 20001;  // bytes a file may grow to
        {
            FileSizeLimit limit(Quota);
            QVERIFY(limit.isSet());
            QVERIFY(!(wav ? engine.convertRawToWav() : engine.convertRawToEdf()));
        }
        const QString cut = out(wav ? "E20140310_090000_3_1.wav" : "E20140310_090000_3.edf");
        QCOMPARE(host.log, (QStringList{"PDN#3: Problem with output files", cut + ": " + qt_error_string(EFBIG),
                                        ">> Conversion Finished in 0 seconds", ">> No sensor was converted"}));
        if (wav) {
            const QByteArray adc = readAll(out("E20140310_090000_3_1.wav"));
            const quint32 frames = (Quota - 44) / 2;
            QCOMPARE(adc.size(), qsizetype(44 + 2 * frames));
            QCOMPARE(le32(adc, 4), 36 + 2 * frames);
            QCOMPARE(le32(adc, 40), 2 * frames);
            QCOMPARE(le16(adc, 44 + 2 * (frames - 1)), rampSample(3, int(frames - 1) % 64));
            // The second file was complete.
            QCOMPARE(le32(readAll(out("E20140310_090000_3_2.wav")), 40), 240u * 4 * 10);
            return;
        }
        const QByteArray bytes = readAll(out("E20140310_090000_3.edf"));
        const int held = (Quota - GenericHeaderBytes) / GenericRecordBytes;
        QCOMPARE(bytes.size(), GenericHeaderBytes + held * GenericRecordBytes);
        QCOMPARE(field(bytes, 236, 8), padded(QByteArray::number(held), 8));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(out("E20140310_090000_3.edf"));
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, (long long)held);
        QCOMPARE(c.texts, QStringList{"DataStart"});
#endif
    }

    // A disk that fills up while the outputs replace older files of theirs (OK to every
    // question): each file is the old one as it was or the new one whole, no temporary
    // stays, and the log says what it says without the old files. Without them the two
    // sensors convert on workers, with them on this thread, one after the other.
    void fullDiskKeepsTheFilesItReplaces_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("quota");
        for (bool wav : {false, true}) {
            for (DataType type : {DataType::Ecg, DataType::Eeg}) {
                for (const char *quota : {"0 B", "8 KB", "half the largest file"}) {
                    QTest::addRow("%s %s, %s", wav ? "WAV" : "EDF+", type == DataType::Ecg ? "ECG" : "EEG", quota)
                        << wav << int(type) << QString::fromLatin1(quota);
                }
            }
        }
    }
    void fullDiskKeepsTheFilesItReplaces()
    {
        QFETCH(bool, wav);
        QFETCH(int, type);
        QFETCH(QString, quota);
        ScriptedPrompt prompt;  // OK to the RR text's own question
        const QString input = writeRaw({5, 9}, {{5, nineTicks(), 4 * 90, SensorData::Ecg},
                                                {9, nineTicks() + ticksAtMs(300), 4 * 20, SensorData::Ecg}});
        // Whether some sensor's outputs were saved.
        const auto run = [&](const QString &folder, rlim_t bytes, ScriptedConversionHost &host) {
            host.input = input;
            host.optionsAnswers = {answerInto(folder, DataType(type), true)};
            ConversionEngine engine(&host);
            engine.rawWorkerThreads = 2;
            const FileSizeLimit limit(bytes);
            return limit.isSet() && (wav ? engine.convertRawToWav() : engine.convertRawToEdf());
        };
        QVERIFY(QDir().mkpath(out("whole")) && QDir().mkpath(out("new")) && QDir().mkpath(out("old")));
        ScriptedConversionHost reference;
        QVERIFY(run(out("whole"), RLIM_INFINITY, reference));
        const QMap<QString, QByteArray> whole = filesOf(out("whole"));
        const rlim_t bytes = rlim_t(quotaBytes(quota, whole));
        QVERIFY(writeOlderFiles(out("old"), whole.keys()));

        ScriptedConversionHost fresh, replacing;
        const bool saved = quota == "half the largest file";
        QCOMPARE(run(out("new"), bytes, fresh), saved);
        QCOMPARE(run(out("old"), bytes, replacing), saved);
        QCOMPARE(QStringList(replacing.log).replaceInStrings(out("old"), out("new")), fresh.log);
        QVERIFY(!replacing.overwriteQuestions.isEmpty());
        QVERIFY(fresh.overwriteQuestions.isEmpty());
        // The first sensor's main output never fits; the second's does when half the
        // largest file may be written.
        QVERIFY(fresh.log.contains("PDN#5: Problem with output files"));
        QCOMPARE(fresh.log.contains("PDN#9: Problem with output files"), quota != "half the largest file");

        compareKeptOrWhole(whole, filesOf(out("old")), filesOf(out("new")), qsizetype(bytes));
    }

    // A file of a sensor converting on a worker appears after the batch began (its outputs
    // did not exist then): the worker does not replace it; the question comes on this
    // thread, where and as it comes when the sensors convert one after the other, and its
    // answer holds as there.
    void fileAppearingDuringTheBatch_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<QString>("appears");  // the second sensor's file that appears
        QTest::addColumn<QString>("before");   // the first line the question comes before
        QTest::addColumn<bool>("ok");
        for (bool ok : {true, false}) {
            const char *a = ok ? "OK" : "Cancel";
            QTest::addRow("generic file, %s", a) << false << "_9.edf" << "PDN#9" << ok;
            QTest::addRow("HRV file, %s", a) << false << "_9_ECG.edf" << "Created metadata output file %S_9_ECG" << ok;
            QTest::addRow("RR text, %s", a) << false << "_9_RR.txt" << "Created metadata output file %S_9_ECG" << ok;
            QTest::addRow("second WAV, %s", a) << true << "_9_2.wav" << "PDN#9" << ok;
            QTest::addRow("HRV WAV, %s", a) << true << "_9_ECG.wav" << "Created metadata output file %S_9_ECG" << ok;
        }
    }
    void fileAppearingDuringTheBatch()
    {
        QFETCH(bool, wav);
        QFETCH(QString, appears);
        QFETCH(QString, before);
        QFETCH(bool, ok);
        const bool rrText = appears.endsWith(".txt");
        const QString input = writeRaw({5, 9}, {{5, nineTicks(), 4 * 40, SensorData::Ecg},
                                                {9, nineTicks(), 4 * 30, SensorData::Ecg, 333}});
        struct Host : ScriptedConversionHost {
            QString appear;  // written when the batch's progress opens
            QList<int> logAtQuestion;
            bool offThread = false;
            std::unique_ptr<Progress> createProgress(Progress::Spec spec) override
            {
                if (!appear.isEmpty() && spec.maximum == 2 && spec.label.startsWith("Writing")) {
                    QFile f(appear);
                    if (f.open(QIODevice::WriteOnly))
                        f.write("older");
                    appear.clear();
                }
                return ScriptedConversionHost::createProgress(spec);
            }
            bool confirmOverwrite(const QStringList &existing, bool replacesInput) override
            {
                logAtQuestion.append(int(log.size()));
                offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
                return ScriptedConversionHost::confirmOverwrite(existing, replacesInput);
            }
        };
        struct Asking : ScriptedPrompt {
            const QStringList *log = nullptr;
            QList<int> logAtQuestion;
            bool offThread = false;
            int message(const Prompt::MessageRequest &request) override
            {
                logAtQuestion.append(int(log->size()));
                offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
                return ScriptedPrompt::message(request);
            }
        };
        const auto run = [&](int threads, const QString &folder, Host &host, Asking &prompt) {
            prompt.log = &host.log;
            host.input = input;
            host.optionsAnswers = {answerInto(folder, DataType::Ecg, true)};
            ConversionEngine engine(&host);
            engine.rawWorkerThreads = threads;
            return wav ? engine.convertRawToWav() : engine.convertRawToEdf();
        };
        QVERIFY(QDir().mkpath(out("serial")) && QDir().mkpath(out("batch")));
        Host serial;
        {
            Asking prompt;
            QVERIFY(run(1, out("serial"), serial, prompt));
            QVERIFY(prompt.messages.isEmpty() && serial.overwriteQuestions.isEmpty());
        }
        const QMap<QString, QByteArray> serialFiles = filesOf(out("serial"));
        const QString stem = "E20140310_090000";
        const QString path = out("batch/") + stem + appears;
        QVERIFY(serialFiles.contains(stem + appears));
        const QStringList serialLog = QStringList(serial.log).replaceInStrings(out("serial"), out("batch"));
        before.replace("%S", out("batch/") + stem);
        int at = 0;
        while (at < serialLog.size() && !serialLog.at(at).startsWith(before))
            ++at;
        QVERIFY(at < serialLog.size());

        Host host;
        host.appear = path;
        host.overwriteAnswers = {ok};
        Asking prompt;
        prompt.answerMessage(ok ? Prompt::Ok : Prompt::Cancel);
        const bool done = run(2, out("batch"), host, prompt);
        QVERIFY(host.appear.isEmpty());  // the batch ran on workers
        QVERIFY(!host.offThread && !prompt.offThread);
        if (rrText) {
            QCOMPARE(prompt.messages.size(), 1);
            QCOMPARE(prompt.messages.first().title, QStringLiteral("Out RR File Exists"));
            QCOMPARE(prompt.logAtQuestion, QList<int>{at});
            QVERIFY(host.overwriteQuestions.isEmpty());
        } else {
            QCOMPARE(host.overwriteQuestions, QList<QStringList>{{path}});
            QCOMPARE(host.logAtQuestion, QList<int>{at});
            QVERIFY(prompt.messages.isEmpty());
        }
        const QMap<QString, QByteArray> files = filesOf(out("batch"));
        if (ok || rrText) {
            // OK, or the RR text kept: the conversion goes on as it does one sensor at a time.
            QVERIFY(done);
            QCOMPARE(host.log, serialLog);
            QMap<QString, QByteArray> expected = serialFiles;
            if (!ok)
                expected[stem + appears] = "older";
            QCOMPARE(files, expected);
            return;
        }
        // Cancel ends the conversion there: the files finished before it stay, the file
        // asked about is as it was, and nothing of the sensor after the question is made.
        QVERIFY(!done);
        QCOMPARE(host.log, serialLog.mid(0, at));
        QCOMPARE(files.value(stem + appears), QByteArray("older"));
        const QString after = before.startsWith("PDN#") ? "_9" : "_9_";
        for (auto it = serialFiles.begin(); it != serialFiles.end(); ++it) {
            if (it.key() == stem + appears)
                continue;
            const bool madeBefore = !it.key().contains(after)
                                    || (after == "_9_" && (it.key().endsWith("_9_1.wav") || it.key().endsWith("_9_2.wav")));
            QCOMPARE(files.contains(it.key()), madeBefore);
            if (madeBefore)
                QCOMPARE(files.value(it.key()), it.value());
        }
        for (const QString &name : files.keys())
            QVERIFY2(serialFiles.contains(name), qPrintable(name));
    }

    // An output of a sensor converted on a worker that cannot be put in place (a folder
    // takes its name after the sensors are written, before their outputs are placed): the
    // line this thread gives when it cannot make that output, then why, and nothing more
    // of that sensor; never a line that says it was saved.
    void outputThatCannotBePlaced_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("taken");  // the second sensor's output whose name a folder takes
        QTest::addColumn<QString>("kept");   // an output of its question placed beside it, whole
        QTest::newRow("generic file") << false << int(DataType::Ecg) << "_9.edf" << "";
        QTest::newRow("HRV file") << false << int(DataType::Ecg) << "_9_ECG.edf" << "_9_RR.txt";
        QTest::newRow("RR text") << false << int(DataType::Ecg) << "_9_RR.txt" << "";
        QTest::newRow("band-power file") << false << int(DataType::Eeg) << "_9_EEG.edf" << "";
        QTest::newRow("first WAV") << true << int(DataType::Ecg) << "_9_1.wav" << "_9_2.wav";
        QTest::newRow("second WAV") << true << int(DataType::Ecg) << "_9_2.wav" << "_9_1.wav";
        QTest::newRow("HRV WAV") << true << int(DataType::Ecg) << "_9_ECG.wav" << "_9_RR.txt";
        QTest::newRow("band-power WAV") << true << int(DataType::Eeg) << "_9_EEG.wav" << "";
    }
    void outputThatCannotBePlaced()
    {
        QFETCH(bool, wav);
        QFETCH(int, type);
        QFETCH(QString, taken);
        QFETCH(QString, kept);
        ScriptedPrompt prompt;  // OK to the RR text's own question
        const QString input = writeRaw({5, 9}, {{5, nineTicks(), 4 * 40, SensorData::Ecg},
                                                {9, nineTicks(), 4 * 30, SensorData::Ecg, 333}});
        const QString stem = "E20140310_090000";
        const auto run = [&](int threads, const QString &folder, BatchHost &host) {
            host.input = input;
            host.optionsAnswers = {answerInto(folder, DataType(type), true)};
            ConversionEngine engine(&host);
            engine.rawWorkerThreads = threads;
            return wav ? engine.convertRawToWav() : engine.convertRawToEdf();
        };
        for (const char *folder : {"whole", "serial", "batch"})
            QVERIFY(QDir().mkpath(out(folder)));
        BatchHost whole;
        QVERIFY(run(1, out("whole"), whole));
        // One sensor after the other: the folder is there from the start, and the output
        // cannot be opened.
        BatchHost serial;
        QVERIFY(QDir().mkpath(out("serial/") + stem + taken));
        QVERIFY(run(1, out("serial"), serial));
        QVERIFY(!serial.batchRan);

        BatchHost batch;
        const QString path = out("batch/") + stem + taken;
        batch.whenWritten = [&] { QVERIFY(QDir().mkpath(path)); };
        QVERIFY(run(2, out("batch"), batch));
        QVERIFY(batch.batchRan);
        QCOMPARE(QStringList(batch.log).replaceInStrings(out("batch"), out("serial")), serial.log);
        QCOMPARE(batch.overwriteQuestions.size(), taken.endsWith(".txt") ? 0 : 1);
        const QString problem = taken == "_9.edf" || taken == "_9_1.wav" || taken == "_9_2.wav"
                                    ? QStringLiteral("PDN#9: Problem with output files")
                                    : "Problem with creating metadata output file " + path;
        const qsizetype at = batch.log.indexOf(problem);
        QVERIFY2(at >= 0 && at + 1 < batch.log.size(), qPrintable(batch.log.join('\n')));
        QCOMPARE(batch.log.at(at + 1), path + ": " + qt_error_string(EISDIR));
        if (problem.startsWith("PDN#9"))
            QVERIFY(batch.log.filter("PDN#9: ").filter("Saved in").isEmpty());
        else
            QVERIFY(!batch.log.contains("Created metadata output file " + path));
        // The folder is the folder; of the other files, those the serial run makes and,
        // written under the same question, whole.
        QVERIFY(QFileInfo(path).isDir());
        QMap<QString, QByteArray> expected = filesIn(out("serial"));
        if (!kept.isEmpty())
            expected[stem + kept] = filesIn(out("whole")).value(stem + kept);
        QCOMPARE(filesIn(out("batch")), expected);
    }

    // The folder of the outputs moves away while the sensors are written, on workers or
    // one after the other: not one is saved, every sensor says so and why, and so does the
    // conversion, after its elapsed line.
    void folderGoneWhileWriting_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("threads");
        for (bool wav : {false, true}) {
            QTest::addRow("%s, workers", wav ? "WAV" : "EDF+") << wav << 2;
            QTest::addRow("%s, one thread", wav ? "WAV" : "EDF+") << wav << 1;
        }
    }
    void folderGoneWhileWriting()
    {
        QFETCH(bool, wav);
        QFETCH(int, threads);
        BatchHost host;
        host.input = writeRaw({5, 9}, {{5, nineTicks(), 4 * 40, SensorData::Ecg},
                                       {9, nineTicks(), 4 * 30, SensorData::Ecg}});
        QVERIFY(QDir().mkpath(out("folder")));
        const auto moveAway = [this] { QVERIFY(QDir(dir()).rename("folder", "moved")); };
        ScriptedConversionHost::OptionsAnswer a = answerInto(out("folder"), DataType::Ecg, true);
        if (threads == 1) {
            // No batch to wait for: the folder goes as the options close.
            const auto edit = a.edit;
            a.edit = [=](ConvertOptionsChoices &f) {
                edit(f);
                moveAway();
            };
        } else {
            host.whenWritten = moveAway;
        }
        host.optionsAnswers = {a};
        ConversionEngine engine(&host);
        engine.rawWorkerThreads = threads;
        QVERIFY(!(wav ? engine.convertRawToWav() : engine.convertRawToEdf()));
        QCOMPARE(host.batchRan, threads != 1);
        QStringList expected;
        for (int pdn : {5, 9}) {
            expected << QStringLiteral("PDN#%1: Problem with output files").arg(pdn)
                     << out("folder/") + QStringLiteral("E20140310_090000_%1").arg(pdn) + (wav ? "_1.wav" : ".edf")
                            + ": " + qt_error_string(ENOENT);
        }
        expected << ">> Conversion Finished in 0 seconds" << ">> No sensor was converted";
        QCOMPARE(host.log, expected);
        QVERIFY(!QFileInfo::exists(out("folder")));
        QCOMPARE(QDir(out("moved")).entryList(QDir::Files), QStringList());
    }

    // A folder without hard links or a rename that does not replace (FAT and exFAT through
    // FUSE): the outputs are those of any other folder, new or replacing older ones (OK to
    // every question), on workers and on one thread.
    void folderWithoutLinks_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("threads");
        for (int threads : {2, 1}) {
            QTest::addRow("EDF+ ECG, %d threads", threads) << false << int(DataType::Ecg) << threads;
            QTest::addRow("EDF+ EEG, %d threads", threads) << false << int(DataType::Eeg) << threads;
            QTest::addRow("WAV ECG, %d threads", threads) << true << int(DataType::Ecg) << threads;
            QTest::addRow("WAV EEG, %d threads", threads) << true << int(DataType::Eeg) << threads;
        }
    }
    void folderWithoutLinks()
    {
        QFETCH(bool, wav);
        QFETCH(int, type);
        QFETCH(int, threads);
        ScriptedPrompt prompt;  // OK to the RR text's own question
        const QString input = writeRaw({5, 9}, {{5, nineTicks(), 4 * 40, SensorData::Ecg},
                                                {9, nineTicks() + ticksAtMs(300), 4 * 30, SensorData::Ecg}});
        const auto run = [&](const QString &folder, ScriptedConversionHost &host) {
            host.input = input;
            host.optionsAnswers = {answerInto(folder, DataType(type), true)};
            ConversionEngine engine(&host);
            engine.rawWorkerThreads = threads;
            return wav ? engine.convertRawToWav() : engine.convertRawToEdf();
        };
        QVERIFY(QDir().mkpath(out("local")) && QDir().mkpath(out("nolinks")));
        ScriptedConversionHost local;
        QVERIFY(run(out("local"), local));
        const QMap<QString, QByteArray> expected = filesIn(out("local"));

        WholeFile::setLinksRefused(true);
        const auto linksBack = qScopeGuard([] { WholeFile::setLinksRefused(false); });
        ScriptedConversionHost fresh, again;
        QVERIFY(run(out("nolinks"), fresh));
        QCOMPARE(QStringList(fresh.log).replaceInStrings(out("nolinks"), out("local")), local.log);
        QCOMPARE(filesIn(out("nolinks")), expected);
        // Again into the same folder: every file is asked about and replaced.
        QVERIFY(writeOlderFiles(out("nolinks"), expected.keys()));
        QVERIFY(run(out("nolinks"), again));
        QVERIFY(!again.overwriteQuestions.isEmpty());
        QCOMPARE(filesIn(out("nolinks")), expected);
        QCOMPARE(QDir(out("nolinks")).entryList(QDir::Files | QDir::Hidden).size(), expected.size());
    }

    // Three user tags in the last second and a 600-ms lead-in: every tag and "DataEnd" are
    // written, in further records of made-up data as needed.
    void crowdedEnd()
    {
        const qint64 t1 = nineTicks() + ticksAtMs(600);
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, t1, 40}});
        // The last packet is at 9.75 s after t1, that is 10.350 s after 9:00.
        const QString tags = writeTagFile(dir(), {{9700, "one"}, {9900, "two"}, {10300, "three"}});
        host.optionsAnswers = {answer(DataType::Generic, false, tags)};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());
        const QString path = out("E20140310_090000_3.edf");
        QCOMPARE(host.log.first(), "PDN#3: EDF Conversion Finished, Saved in " + path);
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), GenericHeaderBytes + 3 * GenericRecordBytes);
        QCOMPARE(field(bytes, 236, 8), padded("3", 8));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, 3LL);
        QCOMPARE(c.texts, (QStringList{"DataStart", "one", "two", "three", "DataEnd"}));
        QCOMPARE(onsetTicks(c), (QVector<qint64>{t1 - nineTicks(), ticksFromMs(9700), ticksFromMs(9900),
                                                 ticksFromMs(10300), t1 + 40 * PacketTicks - nineTicks()}));
        // The added record holds the tail's fill values.
        QCOMPARE(c.digital[4][2 * 32], 1024);
        QCOMPARE(c.digital[5][3 * 32 - 1], -4000);
        QCOMPARE(c.digital[0][3 * 2048 - 1], 0);
#endif
    }

    void inputErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("missing") << "missing" << QStringList{"Problem with input file \"%1\""};
        QTest::newRow("not a raw file") << "text" << QStringList{"Input File is not an YRV raw data file"};
        QTest::newRow("header cut short") << "short" << QStringList{"Input File is not an YRV raw data file"};
        QTest::newRow("no packets") << "empty" << QStringList{"PDN#3: Not enough data", "No usable data in files... "};
        QTest::newRow("no sensor named") << "unnamed" << QStringList{"No usable data in files... "};
    }
    void inputErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, lines);
        ScriptedConversionHost host;
        if (kind == "missing") {
            host.input = " " + out("none.yrv") + " ";
            lines[0] = lines[0].arg(host.input);
        } else if (kind == "text" || kind == "short") {
            QFile f(out("in.yrv"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kind == "text" ? QByteArray(2000, 'a') : RawFileBuilder({3}).bytes().left(300));
            host.input = f.fileName();
        } else {
            host.input = writeRaw(kind == "empty" ? std::initializer_list<int>{3} : std::initializer_list<int>{},
                                  {{4, nineTicks(), 40}});
        }
        ConversionEngine engine(&host);
        QVERIFY(!engine.convertRawToEdf());
        QCOMPARE(host.log, lines);
        QVERIFY(host.optionsShown.isEmpty());
    }

    void optionsCancelled()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, nineTicks(), 40}});
        ScriptedConversionHost::OptionsAnswer cancel;
        cancel.accept = false;
        host.optionsAnswers = {cancel};
        ConversionEngine engine(&host);
        QVERIFY(!engine.convertRawToWav());
        QCOMPARE(host.log, QStringList{"User aborted... "});
        QCOMPARE(QDir(dir()).entryList({"*.wav"}, QDir::Files), QStringList());
    }

    // The elapsed line counts from the dialog's OK to the end.
    void elapsedFromOk()
    {
        ScriptedConversionHost host;
        host.input = writeRaw({3}, {{3, nineTicks(), 40}});
        ScriptedConversionHost::OptionsAnswer slow;
        slow.edit = [this](ConvertOptionsChoices &) { m_now = m_now.addSecs(100); };  // the user thinks
        host.optionsAnswers = {slow};
        int calls = 0;
        Clock::setNowSource([&] {
            ++calls;
            return m_now.addMSecs(calls * 1999);  // each look at the clock is 2 s later
        });
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());
        QCOMPARE(host.log.last(), QStringLiteral(">> Conversion Finished in 1 seconds"));
    }

    // With the profile, its fields in every header; without it "X X X X".
    void patientField_data()
    {
        QTest::addColumn<bool>("useProfile");
        QTest::addColumn<QString>("patient");
        QTest::newRow("profile") << true << "X F 02-APR-1970 Ann_Lee";
        QTest::newRow("no profile") << false << "X X X X";
    }
    void patientField()
    {
        QFETCH(bool, useProfile);
        QFETCH(QString, patient);
        {
            QFile cfg(out("yrvc_cfg.txt"));
            QVERIFY(cfg.open(QIODevice::WriteOnly));
            cfg.write("Name\tAnn_Lee\r\nDOB\t02-APR-1970\r\nSex\tF\r\n");
        }
        ScriptedConversionHost host;
        host.input = writeRaw({3, 4}, {{3, nineTicks(), 40, SensorData::Ecg}, {4, nineTicks(), 40}});
        ScriptedConversionHost::OptionsAnswer a = answer(DataType::Eeg);
        const auto edit = a.edit;
        a.edit = [=](ConvertOptionsChoices &f) {
            edit(f);
            f.useProfile = useProfile;
        };
        host.optionsAnswers = {a};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());
        for (const QString name : {"E20140310_090000_3.edf", "E20140310_090000_3_EEG.edf", "E20140310_090000_4.edf",
                                   "E20140310_090000_4_EEG.edf"})
            QCOMPARE(field(readAll(out(name)), 8, 80), padded(patient.toLatin1(), 80));
    }

    // While sensors convert on workers, the window's progress stands for the writers
    // there and waits as long as they would: the EDF+ writer's delay, or the WAV writers'.
    void workersProgressWaitsTheWritersDelay_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("EDF+") << false << "Writing EDF file" << 3000;
        QTest::newRow("WAV") << true << "Writing 1st WAV file" << 2000;
    }
    void workersProgressWaitsTheWritersDelay()
    {
        QFETCH(bool, wav);
        QFETCH(QString, label);
        QFETCH(int, delayMs);
        ScriptedConversionHost host;
        host.input = writeRaw({3, 4}, {{3, nineTicks(), 40}, {4, nineTicks(), 40}});
        RecordingProgressFactory progress;
        ConversionEngine engine(&host);
        engine.rawWorkerThreads = 2;
        QVERIFY(wav ? engine.convertRawToWav() : engine.convertRawToEdf());
        // The writers on the workers show nothing: the one with the label is the window's.
        QList<int> delays;
        for (const RecordingProgressFactory::Record &r : progress.records)
            if (r.spec.label == label)
                delays << r.spec.minimumDurationMs;
        QCOMPARE(delays, QList<int>{delayMs});
    }
};

QTEST_GUILESS_MAIN(TestRawConversion)
#include "tst_rawconversion.moc"
