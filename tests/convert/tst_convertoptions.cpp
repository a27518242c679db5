/*
 * Tests ConvertOptionsModel and the free functions beside it. They cover which widgets are shown
 * for each mode, data type and analysis flag; the time span over slots; how a band centre is read
 * from text; temperature averaging, plain and for recordings read back from EDF+; ADC inversion;
 * converting a range moment to ticks; the initial choices; band centres from the settings file;
 * the RR flag binding; what accept does to generic, HRV and band-power sets; loading the tag file;
 * preparing the view; and the viewer list. Caller holds the variables a binding points into, so a
 * test can read them after the model writes them. init deletes the settings file before every
 * test, so only the tests that write one can see centres from it.
 */
#include "convert/convertoptions.h"
#include "device/devicetime.h"
#include "files/configfile.h"
#include "signalsetfixtures.h"
#include "workingdirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <limits>

// This lets QVector<qint16> be a column of the data-driven tests.
Q_DECLARE_METATYPE(QVector<qint16>)

namespace {

// A moment on a whole second, and its ticks.
QDateTime wholeSecond()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}
qint64 wholeSecondTicks()
{
    return ticksFromDateTime(wholeSecond());
}

// Writes the settings file by its relative name, replacing any earlier content, and checks that
// every byte was written.
void putSettings(const QByteArray &bytes)
{
    QFile f(QString::fromLatin1(kConfigFileName));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file is named after the origin moment. Its first line, "0.000", a tab and "S" followed by
// the same stamp, is read back as a tag at the origin with that label.
void writeTagFile(const QString &dir, const QDateTime &origin, const QByteArray &lines)
{
    const QString stamp = origin.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QFile f(dir + QStringLiteral("/E") + stamp + QStringLiteral("_TAG.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("0.000\tS" + stamp.toLatin1() + "\r\n" + lines);
}

// Builds the same name that writeTagFile uses, so a test can point the dialog at a file it wrote.
QString tagFilePath(const QString &dir, const QDateTime &origin)
{
    return dir + QStringLiteral("/E") + origin.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral("_TAG.txt");
}

// 64 entries of a recording read back from EDF+, 1024 ticks apart from `first`: a
// temperature that changes at every entry, and the activity given.
void putRecording(GenericSignalSet &set, qint64 first, const QVector<qint16> &activity)
{
    // The formula makes neighbouring entries differ, so averaging always changes them. For
    // example, entries 0 to 3 get the values 0, 64, 128 and 48.
    GenericSlotData d = makeGenericSlot(int(activity.size()), first);
    for (int i = 0; i < activity.size(); ++i)
        d.temperature[i] = qint16(i * 16 + (i % 3) * 48);
    d.activity = activity;
    putGenericSlot(set, 0, d);
}

// The temperature putRecording gives, averaged in blocks from `from` as far as `to`.
QVector<qint16> averagedRecording(int entries, int from, int to)
{
    QVector<qint16> t(entries);
    for (int i = 0; i < entries; ++i)
        t[i] = qint16(i * 16 + (i % 3) * 48);
    for (int k = from; k + 10 <= to; k += 8) {
        int sum = 0;
        for (int i = k; i < k + 8; ++i)
            sum += t[i];
        std::fill(t.begin() + k, t.begin() + k + 8, qint16(sum / 8));
    }
    return t;
}

// Concatenates runs given as pairs of count and value; for example, {{2, x}, {3, y}} gives x, x,
// y, y, y.
QVector<qint16> runsOf(std::initializer_list<std::pair<int, qint16>> runs)
{
    QVector<qint16> v;
    for (const auto &r : runs)
        v += QVector<qint16>(r.first, r.second);
    return v;
}

// Caller-side variables of one dialog, with the three kinds of set.
struct Caller {
    ConvertOptions options;
    float alphaHz = DefaultAlphaHz;
    float sigmaHz = DefaultSigmaHz;
    GenericSignalSet generic;
    HrvSignalSet hrv;
    BandPowerSignalSet bandPower;

    // HRV modes bind the HRV set and band-power modes bind the band-power set. Every other mode,
    // including all generic and raw ones, binds the generic set.
    ConvertOptionsBinding bind(ConvertMode mode)
    {
        switch (mode) {
        case ConvertMode::HrvEdfToEdf:
        case ConvertMode::HrvEdfToWav: return options.bind(mode, &alphaHz, &sigmaHz, &hrv);
        case ConvertMode::BandPowerEdfToEdf:
        case ConvertMode::BandPowerEdfToWav: return options.bind(mode, &alphaHz, &sigmaHz, &bandPower);
        default: return options.bind(mode, &alphaHz, &sigmaHz, &generic);
        }
    }
};

}

class TestConvertOptions : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    void cleanupTestCase() { m_dir.reset(); }
    void init() { QFile::remove(QString::fromLatin1(kConfigFileName)); }

    void visibility_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<bool>("analysis");
        // tags, band fields, data type, temperature averaging, invert ADC, RR box
        QTest::addColumn<QVector<bool>>("shown");
        QTest::newRow("EDF to WAV") << 1 << 0 << false << QVector<bool>{false, false, true, true, true, false};
        QTest::newRow("EDF to EDF") << 2 << 0 << false << QVector<bool>{true, false, true, true, true, false};
        QTest::newRow("EDF to EDF, EEG") << 2 << 1 << false << QVector<bool>{true, true, true, true, true, false};
        QTest::newRow("raw to EDF, ECG") << 3 << 2 << false << QVector<bool>{true, false, true, true, true, true};
        QTest::newRow("raw to WAV, ECG") << 4 << 2 << false << QVector<bool>{false, false, true, true, true, true};
        QTest::newRow("raw to WAV, EEG") << 4 << 1 << false << QVector<bool>{false, true, true, true, true, false};
        // In analysis mode the data type and averaging are hidden, the RR box is shown, and the
        // box's text changes.
        QTest::newRow("analysis") << 2 << 0 << true << QVector<bool>{true, false, false, false, true, true};
        QTest::newRow("HRV to EDF") << 5 << 0 << false << QVector<bool>{true, false, false, false, false, false};
        QTest::newRow("HRV to WAV") << 6 << 0 << false << QVector<bool>{false, false, false, false, false, false};
        // HRV and band-power sets show nothing but the tag widgets, and those only for EDF output,
        // whatever the data type.
        QTest::newRow("band power to EDF") << 7 << 0 << false << QVector<bool>{true, false, false, false, false, false};
        QTest::newRow("band power to WAV, EEG")
            << 8 << 1 << false << QVector<bool>{false, false, false, false, false, false};
        QTest::newRow("HRV, ECG") << 5 << 2 << false << QVector<bool>{true, false, false, false, false, false};
    }
    void visibility()
    {
        QFETCH(int, mode);
        QFETCH(int, dataType);
        QFETCH(bool, analysis);
        QFETCH(QVector<bool>, shown);
        Caller c;
        ConvertOptionsBinding b = c.bind(ConvertMode(mode));
        b.analysisMode = analysis;
        // The model is built straight from the binding with analysisMode already set, as the
        // visibility depends on it.
        const ConvertOptionsModel model(b);
        const OptionsVisibility v = model.visibility(DataType(dataType));
        QCOMPARE((QVector<bool>{v.tagWidgets, v.bandFields, v.dataType, v.temperatureAveraging, v.invertAdc,
                                v.rrFile}),
                 shown);
        QCOMPARE(model.rrFileText(), analysis ? QStringLiteral("Output Sum/Epoch files")
                                              : QStringLiteral("RR.txt (Kubios)"));
    }

    void findTimeSpan_data()
    {
        // Per slot: first packet time and packet count (count -1: no vector; 0: empty).
        QTest::addColumn<QVector<qint64>>("firsts");
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("widest of slots with two packets")
            << QVector<qint64>{10000, 0, 5000, 0, 0, 0} << QVector<int>{10, -1, 3, -1, -1, 1}
            << qint64(5000) << qint64(10000 + 9 * 1024);
        QTest::newRow("a later single packet does not count")
            << QVector<qint64>{10000, 0, 0} << QVector<int>{2, 1} << qint64(10000) << qint64(11024);
        QTest::newRow("a later single packet does not count, late")
            << QVector<qint64>{10000, 90000000} << QVector<int>{2, 1} << qint64(10000) << qint64(11024);
        QTest::newRow("the first slot with data counts with one packet")
            << QVector<qint64>{0, 3000, 500} << QVector<int>{-1, 1, 2} << qint64(500) << qint64(3000);
        QTest::newRow("empty vector skipped")
            << QVector<qint64>{0, 7000} << QVector<int>{0, 2} << qint64(7000) << qint64(8024);
        QTest::newRow("no data") << QVector<qint64>{0, 0} << QVector<int>{0, -1} << qint64(0) << qint64(0);
    }
    void findTimeSpan()
    {
        QFETCH(QVector<qint64>, firsts);
        QFETCH(QVector<int>, counts);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        // A null entry stands for a slot with no vector; an allocated entry with no packets stands
        // for an empty vector.
        SlotVectors<qint64> times;
        for (int s = 0; s < counts.size(); ++s) {
            if (counts[s] < 0)
                continue;
            times[s] = std::make_unique<QVector<qint64>>();
            for (int k = 0; k < counts[s]; ++k)
                times[s]->append(firsts[s] + qint64(k) * 1024);
        }
        qint64 s = 0, e = 0;
        ::findTimeSpan(times, &s, &e);
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }

    void bandCentre_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("defaultHz");
        QTest::addColumn<float>("centre");
        const float alpha = DefaultAlphaHz, sigma = DefaultSigmaHz;
        QTest::newRow("9.24") << "9.24" << alpha << 9.0f;
        // Values are rounded to the nearest half, with a quarter rounding up: 9.24 gives 9 and
        // 9.25 gives 9.5.
        QTest::newRow("9.25") << "9.25" << alpha << 9.5f;
        QTest::newRow("9.74") << "9.74" << alpha << 9.5f;
        QTest::newRow("9.75") << "9.75" << alpha << 10.0f;
        QTest::newRow("9.3") << "9.3" << alpha << 9.5f;
        QTest::newRow("9.2") << "9.2" << alpha << 9.0f;
        QTest::newRow("9.8") << "9.8" << alpha << 10.0f;
        QTest::newRow("0.75") << "0.75" << alpha << 1.0f;
        QTest::newRow("40.2") << "40.2" << alpha << 40.0f;
        // 40.75 rounds to 41, which is above 40, so the default is returned. Whole numbers above
        // 40 are treated the same way.
        QTest::newRow("40.75 rounds past 40") << "40.75" << sigma << sigma;
        QTest::newRow("Alpha 41") << "41" << alpha << alpha;
        QTest::newRow("Sigma 45") << "45" << sigma << sigma;
        // -0.3 gives 0, while -1 falls back to the default.
        QTest::newRow("-0.3") << "-0.3" << alpha << 0.0f;
        QTest::newRow("-1") << "-1" << alpha << alpha;
        QTest::newRow("blanks around") << " 10.5\n" << alpha << 10.5f;
        // Text with no number gives 0, not the default; empty text does the same.
        QTest::newRow("no number") << "abc" << alpha << 0.0f;
        QTest::newRow("empty") << "" << sigma << 0.0f;
        // Infinities, NaN and values too large for a float all fall back to the default.
        QTest::newRow("inf") << "inf" << alpha << alpha;
        QTest::newRow("-inf") << "-inf" << alpha << alpha;
        QTest::newRow("nan") << "nan" << sigma << sigma;
        QTest::newRow("1e30") << "1e30" << alpha << alpha;
        QTest::newRow("-1e30") << "-1e30" << alpha << alpha;
        QTest::newRow("1e40, beyond a float") << "1e40" << sigma << sigma;
    }
    void bandCentre()
    {
        QFETCH(QString, text);
        QFETCH(float, defaultHz);
        QFETCH(float, centre);
        QCOMPARE(bandCentreFromText(text, defaultHz), centre);
    }

    void averageTemperature_data()
    {
        QTest::addColumn<QVector<qint16>>("values");
        QTest::addColumn<QVector<qint16>>("averaged");
        // ramp(n) gives 0, 16, 32 and so on, so each block's mean is easy to work out.
        auto ramp = [](int n) {
            QVector<qint16> v;
            for (int i = 0; i < n; ++i)
                v.append(qint16(i * 16));
            return v;
        };
        auto with = [](QVector<qint16> v, int from, int to, qint16 value) {
            std::fill(v.begin() + from, v.begin() + to, value);
            return v;
        };
        QTest::newRow("9 values: none") << ramp(9) << ramp(9);
        // With 10 values, one block of 8 is averaged to (0+...+112)/8 = 56 and the last two values
        // stay as they are. With 9 values there is no block.
        QTest::newRow("10 values: one block") << ramp(10) << with(ramp(10), 0, 8, 56);
        QTest::newRow("17 values: one block") << ramp(17) << with(ramp(17), 0, 8, 56);
        // The second block holds 128 to 240 and averages to 184. The two values after it are left
        // alone.
        QTest::newRow("18 values: two blocks") << ramp(18) << with(with(ramp(18), 0, 8, 56), 8, 16, 184);
        QTest::newRow("mean truncates toward zero")
            << QVector<qint16>{-1, 0, 0, 0, 0, 0, 0, -6, 5, 6} << QVector<qint16>{0, 0, 0, 0, 0, 0, 0, 0, 5, 6};
        const qint16 top = std::numeric_limits<qint16>::max();
        const qint16 bottom = std::numeric_limits<qint16>::min();
        // Eight maximum values average back to the maximum and eight minimum values to the
        // minimum, so the sum of a block must not wrap around.
        QTest::newRow("extremes do not overflow")
            << QVector<qint16>{top, top, top, top, top, top, top, top, bottom, bottom, bottom, bottom, bottom, bottom,
                               bottom, bottom, 1, 2}
            << QVector<qint16>{top, top, top, top, top, top, top, top, bottom, bottom, bottom, bottom, bottom, bottom,
                               bottom, bottom, 1, 2};
    }
    void averageTemperature()
    {
        QFETCH(QVector<qint16>, values);
        QFETCH(QVector<qint16>, averaged);
        SlotVectors<qint16> temperature;
        // Slot 5 has only 4 values, too few for a block, so it stays unchanged. Slot 0 was never
        // allocated and must stay null.
        temperature[2] = std::make_unique<QVector<qint16>>(values);
        temperature[5] = std::make_unique<QVector<qint16>>(QVector<qint16>(4, 7));
        ::averageTemperature(temperature);
        QCOMPARE(*temperature[2], averaged);
        QCOMPARE(*temperature[5], QVector<qint16>(4, 7));
        QVERIFY(!temperature[0]);
    }

    // A recording read back from EDF+ is averaged over its measured packets, in blocks
    // from the first of them: the made-up packets of our files around them stay as they
    // are (the raw conversion averaged without them), and a second pass changes nothing.
    void recordingTemperature_data()
    {
        QTest::addColumn<QVector<qint16>>("activity");
        QTest::addColumn<QVector<qint64>>("tagOffsets");  // ticks after the first entry
        QTest::addColumn<QStringList>("tagLabels");
        QTest::addColumn<int>("from");  // the measured entries
        QTest::addColumn<int>("to");
        // "made" is the activity value of synthetic packets, and marks holds the tag labels for
        // the measured start and end.
        const qint16 made = GenericSignalSet::kActivitySynthetic;
        const QStringList marks{"DataStart", "DataEnd"};
        QTest::newRow("no marks: every entry") << runsOf({{64, 100}}) << QVector<qint64>{} << QStringList{} << 0 << 64;
        QTest::newRow("raw, 600 ms: lead-in and tail left out")
            << runsOf({{2, made}, {40, 100}, {22, made}}) << QVector<qint64>{2458, 2458 + 40 * 1024} << marks << 2
            << 42;
        QTest::newRow("raw, 900 ms: the extra entry too")
            << runsOf({{1, 4}, {3, made}, {40, 100}, {20, made}}) << QVector<qint64>{3687, 3687 + 40 * 1024} << marks
            << 4 << 44;
        QTest::newRow("raw, 126 ms: the extra entry alone")
            << runsOf({{1, 4}, {40, 100}, {23, made}}) << QVector<qint64>{517, 517 + 40 * 1024} << marks << 1 << 41;
        QTest::newRow("raw, 125 ms: no lead-in entry")
            << runsOf({{40, 100}, {24, made}}) << QVector<qint64>{512, 512 + 40 * 1024} << marks << 0 << 40;
        QTest::newRow("a gap filled within the data is data")
            << runsOf({{2, made}, {20, 100}, {3, made}, {17, 100}, {22, made}})
            << QVector<qint64>{2458, 2458 + 40 * 1024} << marks << 2 << 42;
        QTest::newRow("upload, 600 ms: alignment and padding left out")
            << runsOf({{2, 0}, {40, 100}, {22, 0}}) << QVector<qint64>{2458, 2458 + 40 * 1024} << marks << 2 << 42;
        // With only "DataEnd", averaging starts at the first entry and ends at that mark.
        QTest::newRow("a range that cut \"DataStart\" off")
            << runsOf({{42, 100}, {22, made}}) << QVector<qint64>{40 * 1024} << QStringList{"DataEnd"} << 0 << 42;
        // A "DataStart" one second or more after the first entry is not taken as a lead-in, so
        // every entry is averaged.
        QTest::newRow("\"DataStart\" later than the first second: not a lead-in")
            << runsOf({{64, 100}}) << QVector<qint64>{4096} << QStringList{"DataStart"} << 0 << 64;
    }
    void recordingTemperature()
    {
        QFETCH(QVector<qint16>, activity);
        QFETCH(QVector<qint64>, tagOffsets);
        QFETCH(QStringList, tagLabels);
        QFETCH(int, from);
        QFETCH(int, to);
        const qint64 first = wholeSecondTicks();
        GenericSignalSet set;
        putRecording(set, first, activity);
        QVector<qint64> times;
        for (qint64 t : tagOffsets)
            times.append(first + t);
        const QVector<QString> labels(tagLabels.begin(), tagLabels.end());
        const QVector<qint16> expected = averagedRecording(int(activity.size()), from, to);
        averageRecordingTemperature(set, times, labels);
        QCOMPARE(*set.temperature[0], expected);
        // Running it a second time must change nothing, so averaging already-averaged data gives
        // the same result.
        averageRecordingTemperature(set, times, labels);
        QCOMPARE(*set.temperature[0], expected);
    }

    // The dialog averages a recording read back from EDF+ over its measured packets; a
    // raw recording, which has no made-up packets yet, from its first packet as before.
    void averagingByInput_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("from");
        QTest::newRow("EDF+ to EDF+") << int(ConvertMode::EdfToEdf) << 2;
        QTest::newRow("EDF+ to WAV") << int(ConvertMode::EdfToWav) << 2;
        QTest::newRow("raw to EDF+") << int(ConvertMode::RawToEdf) << 0;
        QTest::newRow("raw to WAV") << int(ConvertMode::RawToWav) << 0;
    }
    void averagingByInput()
    {
        QFETCH(int, mode);
        QFETCH(int, from);
        Caller c;
        const qint64 first = wholeSecondTicks();
        putRecording(c.generic, first, runsOf({{64, 100}}));
        // The "DataStart" tag 2458 ticks after the first entry is used only for the EDF+ input
        // modes. Raw modes average from entry 0.
        c.options.tags.times = {first + 2458};
        c.options.tags.labels = {QStringLiteral("DataStart")};
        ConvertOptionsModel model(c.bind(ConvertMode(mode)));
        // The initial choices have averaging switched on, as shownRange checks, so accepting them
        // unchanged runs it.
        model.accept(model.initialChoices());
        QCOMPARE(*c.generic.temperature[0], averagedRecording(64, from, 64));
    }

    void inversion()
    {
        GenericSignalSet set;
        putGenericSlot(set, 0, makeGenericSlot(3, 0));
        putGenericSlot(set, 1, makeGenericSlot(2, 0));  // two packets: left alone
        (*set.adc[0])[0] = std::numeric_limits<qint16>::min();
        (*set.adc[0])[1] = std::numeric_limits<qint16>::max();
        (*set.adc[0])[2] = 0;
        (*set.adc[0])[3] = -5;
        const QVector<qint16> before0 = *set.adc[0];
        const QVector<qint16> before1 = *set.adc[1];
        invertAdc(set);
        // The minimum stays the minimum because its negation does not fit in a qint16, while the
        // maximum becomes -32767.
        QCOMPARE((*set.adc[0])[0], std::numeric_limits<qint16>::min());
        QCOMPARE((*set.adc[0])[1], qint16(-32767));
        QCOMPARE((*set.adc[0])[2], qint16(0));
        QCOMPARE((*set.adc[0])[3], qint16(5));
        for (qsizetype i = 4; i < before0.size(); ++i)
            QCOMPARE((*set.adc[0])[i], qint16(-before0[i]));
        QCOMPARE(*set.adc[1], before1);
    }

    // The range shown at the millisecond (generic sets) and read back on OK keeps the
    // packets at both ends, whatever the packets' phase within a second.
    void rangeRoundTripKeepsBothEnds()
    {
        // This tries every tick offset within a second, with 3 packets each, and checks that
        // showing the range and accepting it unchanged drops none of them.
        for (int phase = 0; phase < 4096; ++phase) {
            Caller c;
            putGenericSlot(c.generic, 0, makeGenericSlot(3, wholeSecondTicks() + phase));
            ConvertOptionsModel model(c.bind(ConvertMode::RawToEdf));
            model.accept(model.initialChoices());
            QVERIFY2(c.generic.packetCount(0) == 3, qPrintable(QStringLiteral("phase %1").arg(phase)));
        }
    }

    void rangeEdits_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("startTicks");
        QTest::addColumn<qint64>("endTicks");
        // The start drops the fraction and the end rounds up. 999 ms is 4091.9 ticks, which gives
        // 4091 and 4092, and -1 ms is -4.096, which gives -4 for both.
        QTest::newRow("whole second") << qint64(1000) << qint64(4096) << qint64(4096);
        QTest::newRow("999 ms") << qint64(999) << qint64(4091) << qint64(4092);
        QTest::newRow("1 ms") << qint64(1) << qint64(4) << qint64(5);
        QTest::newRow("before the epoch") << qint64(-1) << qint64(-4) << qint64(-4);
    }
    void rangeEdits()
    {
        QFETCH(qint64, ms);
        QFETCH(qint64, startTicks);
        QFETCH(qint64, endTicks);
        const QDateTime moment = deviceEpoch().addMSecs(ms);
        QCOMPARE(rangeStartTicks(moment), startTicks);
        QCOMPARE(rangeEndTicks(moment), endTicks);
    }

    void shownRange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("startMs");
        QTest::addColumn<int>("endMs");
        // Data from 400 ms after a whole second: 2 packets, 40 HRV or 10 band entries.
        QTest::newRow("generic: exact") << 3 << 400 << 650;
        // HRV and band-power sets are shown on whole seconds instead.
        QTest::newRow("HRV: whole seconds") << 5 << 1000 << 2000;
        QTest::newRow("band power: whole seconds") << 8 << 1000 << 2000;
    }
    void shownRange()
    {
        QFETCH(int, mode);
        QFETCH(int, startMs);
        QFETCH(int, endMs);
        Caller c;
        const qint64 first = wholeSecondTicks() + 1640;  // 400.4 ms
        putGenericSlot(c.generic, 0, makeGenericSlot(2, first));
        putHrvSlot(c.hrv, 0, 40, first);
        putBandPowerSlot(c.bandPower, 0, 10, first);
        const ConvertOptionsModel model(c.bind(ConvertMode(mode)));
        const ConvertOptionsChoices shown = model.initialChoices();
        const QDateTime origin = wholeSecond();
        QCOMPARE(origin.msecsTo(shown.start), qint64(startMs));
        QCOMPARE(origin.msecsTo(shown.end), qint64(endMs));
        QCOMPARE(shown.dataType, DataType::Generic);
        QVERIFY(shown.averageTemperature && shown.useProfile && !shown.invertAdc && !shown.rrFile);
        // The initial output directory is the current directory with a trailing slash.
        QCOMPARE(shown.outDir, QDir::currentPath() + QLatin1Char('/'));
    }

    void settingsCentres_data()
    {
        QTest::addColumn<QByteArray>("settings");  // empty: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("alpha");
        QTest::addColumn<float>("sigma");
        QTest::addColumn<QString>("alphaText");
        QTest::addColumn<QString>("sigmaText");
        QTest::newRow("no file") << QByteArray() << 3 << 9.0f << 11.5f << "9" << "11.5";
        QTest::newRow("no keys") << QByteArray("Name\tJo\r\n") << 2 << 9.0f << 11.5f << "9" << "11.5";
        QTest::newRow("both") << QByteArray("Alpha\t10.0\r\nSigma\t12.5\r\n") << 1 << 10.0f << 12.5f << "10"
                              << "12.5";
        // A word in place of a number gives 0, as in bandCentre, and the dialog shows it as "0".
        QTest::newRow("a word") << QByteArray("Alpha\tabc\r\n") << 4 << 0.0f << 11.5f << "0" << "11.5";
        // HRV and band-power bindings do not read the centres from the settings file.
        QTest::newRow("HRV sets do not read them") << QByteArray("Alpha\t10.0\r\n") << 5 << 9.0f << 11.5f << "9"
                                                   << "11.5";
        QTest::newRow("band-power sets neither") << QByteArray("Sigma\t13\r\n") << 7 << 9.0f << 11.5f << "9"
                                                 << "11.5";
    }
    void settingsCentres()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, mode);
        QFETCH(float, alpha);
        QFETCH(float, sigma);
        QFETCH(QString, alphaText);
        QFETCH(QString, sigmaText);
        if (!settings.isEmpty())
            putSettings(settings);
        Caller c;
        const ConvertOptionsModel model(c.bind(ConvertMode(mode)));
        // Written at once, before (and whether or not) the dialog is accepted.
        QCOMPARE(c.alphaHz, alpha);
        QCOMPARE(c.sigmaHz, sigma);
        QCOMPARE(model.initialChoices().alphaText, alphaText);
        QCOMPARE(model.initialChoices().sigmaText, sigmaText);
    }

    void rrFileFlag()
    {
        Caller c;
        c.options.rrFile = true;
        ConvertOptionsModel generic(c.bind(ConvertMode::RawToEdf));
        // Building a generic model clears the bound RR flag, and setRrFile then writes straight
        // through to it.
        QCOMPARE(c.options.rrFile, false);
        generic.setRrFile(true);
        QCOMPARE(c.options.rrFile, true);
        ConvertOptionsModel hrv(c.bind(ConvertMode::HrvEdfToEdf));  // binds no flag
        // The HRV binding has no RR flag, so setRrFile leaves the caller's value as it was.
        hrv.setRrFile(false);
        QCOMPARE(c.options.rrFile, true);
    }

    void acceptGeneric()
    {
        // Alpha 10 in the settings file is overridden by the accepted text 10.3, which rounds to
        // 10.5.
        putSettings("Alpha\t10.0\r\n");
        Caller c;
        const qint64 t0 = wholeSecondTicks();
        GenericSlotData a = makeGenericSlot(40, t0);
        a.times.remove(10, 2);  // a gap of three packets after packet 9
        a.shortFlags.remove(10, 2);
        a.fillFlags.remove(10, 2);
        a.rfValues.remove(10, 2);
        a.temperature.remove(10, 2);
        a.accelX.remove(10, 2);
        a.accelY.remove(10, 2);
        a.activity.remove(10, 2);
        // Each packet has 64 ADC samples and 4 Z acceleration samples, so those vectors lose 64
        // and 4 entries for each packet removed.
        a.adc.remove(10 * 64, 2 * 64);
        a.accelZ.remove(10 * 4, 2 * 4);
        putGenericSlot(c.generic, 0, a);
        putGenericSlot(c.generic, 3, makeGenericSlot(40, t0 + 4096));
        c.options.slotPdn[0] = 5;
        c.options.slotPdn[3] = 9;
        c.options.useProfile = true;
        ConvertOptionsModel model(c.bind(ConvertMode::RawToEdf));
        ConvertOptionsChoices f = model.initialChoices();
        f.start = wholeSecond().addSecs(2);
        f.end = wholeSecond().addSecs(6);
        f.dataType = DataType::Ecg;
        f.outDir = QStringLiteral("/somewhere/");
        f.alphaText = QStringLiteral("10.3");
        // 45 is above 40, so sigma falls back to its default of 11.5.
        f.sigmaText = QStringLiteral("45");
        f.useProfile = false;
        f.averageTemperature = false;
        model.accept(f);
        QCOMPARE(c.options.dataType, DataType::Ecg);
        QCOMPARE(c.options.outDir, QStringLiteral("/somewhere/"));
        QCOMPARE(c.alphaHz, 10.5f);
        QCOMPARE(c.sigmaHz, 11.5f);
        QCOMPARE(c.options.useProfile, false);
        // Both slots cut to 2 s .. 6 s; the gap of slot 0 filled.
        for (int slot : {0, 3}) {
            const QVector<qint64> &t = *c.generic.times[slot];
            QCOMPARE(t.first(), t0 + 2 * 4096);
            QCOMPARE(t.last(), t0 + 6 * 4096);
            // 2 s to 6 s is packets 8 to 24 of slot 0, 17 packets once the gap is filled. Slot 3
            // starts one second later, and 2 s to 6 s is its packets 4 to 20, again 17.
            QCOMPARE(t.size(), 17);
            QCOMPARE(c.generic.adc[slot]->size(), 17 * 64);
        }
        // The packet that was at index 10 is at index 2 after the cut. It is marked as filled and
        // given the synthetic activity value.
        QCOMPARE(c.generic.fillFlags[0]->at(10 - 8), quint8(1));
        QCOMPARE(c.generic.activity[0]->at(10 - 8), GenericSignalSet::kActivitySynthetic);
    }

    void acceptDerivedSets_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("HRV to EDF") << 5;
        QTest::newRow("HRV to WAV") << 6;
        QTest::newRow("band power to EDF") << 7;
        QTest::newRow("band power to WAV") << 8;
    }
    void acceptDerivedSets()
    {
        QFETCH(int, mode);
        Caller c;
        const qint64 t0 = wholeSecondTicks();
        c.options.slotPdn[1] = 4;
        c.options.slotPdn[6] = 8;
        // Modes 5 and 6 are HRV, with 32 entries per second; 7 and 8 are band power, with 8 per
        // second. Each slot holds 10 seconds of entries.
        const bool hrv = mode <= 6;
        if (hrv) {
            putHrvSlot(c.hrv, 1, 32 * 10, t0);
            putHrvSlot(c.hrv, 6, 32 * 10, t0);
        } else {
            putBandPowerSlot(c.bandPower, 1, 8 * 10, t0);
            putBandPowerSlot(c.bandPower, 6, 8 * 10, t0);
        }
        c.alphaHz = 10.0f;
        ConvertOptionsModel model(c.bind(ConvertMode(mode)));
        // Entry "8" is the PDN of slot 6, so slot 6 becomes the viewed slot.
        model.selectViewerEntry(QStringLiteral("8"));
        QCOMPARE(model.viewSlot, 6);
        ConvertOptionsChoices f = model.initialChoices();
        f.start = wholeSecond().addSecs(3);
        f.end = wholeSecond().addSecs(5);
        f.alphaText = QStringLiteral("12");
        model.accept(f);
        // The centre fields are not written for these sets: alpha stays 10 despite the text "12",
        // and sigma keeps its default.
        QCOMPARE(c.alphaHz, 10.0f);
        QCOMPARE(c.sigmaHz, DefaultSigmaHz);
        const int perSecond = hrv ? 32 : 8;
        const int viewed = hrv ? c.hrv.entryCount(6) : c.bandPower.entryCount(6);
        const int other = hrv ? c.hrv.entryCount(1) : c.bandPower.entryCount(1);
        // Only the viewed slot is cut to 3 s to 5 s, which keeps 2*perSecond+1 entries, both ends
        // included. Slot 1 keeps all its entries.
        QCOMPARE(viewed, 2 * perSecond + 1);
        QCOMPARE(other, 10 * perSecond);
        if (hrv)
            QCOMPARE(c.hrv.sdnn[6]->size(), viewed);
        else
            QCOMPARE(c.bandPower.delta[6]->size(), viewed);
    }

    void tagFileReadOnceAndTrimmedOnOk()
    {
        Caller c;
        const qint64 t0 = wholeSecondTicks();
        putGenericSlot(c.generic, 0, makeGenericSlot(40, t0));  // 10 s
        // This tag came from the input file, and it must survive the tag file being loaded.
        c.options.tags.insert(t0 + 4096, QStringLiteral("from the input"));
        writeTagFile(m_dir->path(), wholeSecond(), "2.000\tfirst\r\n9.000\tlate\r\n");
        const QDateTime other = wholeSecond().addSecs(1);
        // The second file tests that accept does not read a tag file again once one has been
        // loaded.
        writeTagFile(m_dir->path(), other, "3.000\tother\r\n");
        ConvertOptionsModel model(c.bind(ConvertMode::EdfToEdf));
        ConvertOptionsChoices f = model.initialChoices();
        f.tagFile = tagFilePath(m_dir->path(), wholeSecond());
        // An end of 8 s is what accept later uses to drop the tag at 9 s.
        f.end = wholeSecond().addSecs(8);
        model.prepareForView(f);
        QVERIFY(model.tagsLoaded);
        // View reads the file (its first line is the file's start mark) but does not trim.
        const QString mark = QStringLiteral("S") + wholeSecond().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QCOMPARE(c.options.tags.labels, (QVector<QString>{mark, QStringLiteral("from the input"),
                                                          QStringLiteral("first"), QStringLiteral("late")}));
        f.tagFile = tagFilePath(m_dir->path(), other);
        model.accept(f);
        // Accept kept the tags read in View, ignored the other file's "other" tag, and dropped
        // "late" because it lies past the 8 s end.
        QCOMPARE(c.options.tags.labels,
                 (QVector<QString>{mark, QStringLiteral("from the input"), QStringLiteral("first")}));
        QCOMPARE(c.options.tags.times, (QVector<qint64>{t0, t0 + 4096, t0 + 2 * 4096}));
    }

    void unreadableTagFileStillLocks()
    {
        Caller c;
        putGenericSlot(c.generic, 0, makeGenericSlot(8, wholeSecondTicks()));
        ConvertOptionsModel model(c.bind(ConvertMode::RawToEdf));
        ConvertOptionsChoices f = model.initialChoices();
        f.tagFile = m_dir->filePath(QStringLiteral("notatagfile.txt"));
        // Accepting a path that cannot be read still marks the tags as loaded, and it adds no
        // tags.
        model.accept(f);
        QVERIFY(model.tagsLoaded);
        QVERIFY(c.options.tags.isEmpty());
    }

    void viewPreparesWithoutInverting()
    {
        Caller c;
        // The packets start 100 ticks after a whole second, so the viewed range has to be rounded
        // to whole seconds.
        putGenericSlot(c.generic, 0, makeGenericSlot(8, wholeSecondTicks() + 100));
        const QVector<qint16> adc = *c.generic.adc[0];
        ConvertOptionsModel model(c.bind(ConvertMode::RawToEdf));
        ConvertOptionsChoices f = model.initialChoices();
        f.invertAdc = true;
        f.dataType = DataType::Eeg;
        f.alphaText = QStringLiteral("12");
        model.prepareForView(f);
        QCOMPARE(*c.generic.adc[0], adc);
        QCOMPARE(c.options.dataType, DataType::Eeg);  // View writes the data type
        QCOMPARE(c.alphaHz, DefaultAlphaHz);          // ... but not the centres
        // The viewed start and end are whole seconds, and the start is not earlier than the first
        // packet, so it is rounded up.
        QCOMPARE(model.viewedStart().time().msec(), 0);
        QCOMPARE(model.viewedEnd().time().msec(), 0);
        QVERIFY(model.viewedStart() >= dateTimeFromTicks(model.startTicks));
        model.accept(f);
        // Only accept inverts the ADC, so the sample that View left unchanged is now negated.
        QCOMPARE(c.generic.adc[0]->at(1), qint16(-adc[1]));
    }

    void viewerEntries_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("generic") << 2;
        QTest::newRow("HRV") << 6;
        QTest::newRow("band power") << 7;
    }
    void viewerEntries()
    {
        QFETCH(int, mode);
        Caller c;
        // Slots 1, 2 and 4 get data in all three kinds of set, so the same list is expected
        // whichever mode the row binds.
        for (int slot : {1, 2, 4}) {
            putGenericSlot(c.generic, slot, makeGenericSlot(4, 0));
            putHrvSlot(c.hrv, slot, 4, 0);
            putBandPowerSlot(c.bandPower, slot, 4, 0);
        }
        c.options.slotPdn[1] = 7;
        c.options.slotPdn[2] = 3;
        c.options.slotPdn[4] = 7;
        c.options.slotPdn[5] = 3;  // no data: not listed
        ConvertOptionsModel model(c.bind(ConvertMode(mode)));
        // Entries are the PDNs of slots that have data, in slot order, and repeated PDNs stay in
        // the list. The viewed slot starts at the first listed slot.
        QCOMPARE(model.viewerEntries(), (QStringList{"7", "3", "7"}));
        QCOMPARE(model.viewSlot, 1);
        model.selectViewerEntry(QStringLiteral("3"));
        QCOMPARE(model.viewSlot, 2);
        // A PDN listed twice selects the first slot that has it, and text that matches no entry
        // leaves the viewed slot unchanged.
        model.selectViewerEntry(QStringLiteral("7"));  // either entry: the first slot
        QCOMPARE(model.viewSlot, 1);
        model.selectViewerEntry(QStringLiteral("x"));
        QCOMPARE(model.viewSlot, 1);
    }
};

QTEST_GUILESS_MAIN(TestConvertOptions)
#include "tst_convertoptions.moc"
