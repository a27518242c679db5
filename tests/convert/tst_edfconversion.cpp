// The program's own EDF+ files converted again, through the converter's engine: inputs
// written here by our own writers (and then damaged where a test needs it), options
// answered by the scripted host, EDF+ outputs read back with EDFlib.
#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "edffixtures.h"
#include "edflibcheck.h"
#include "files/configfile.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/edfwriter.h"
#include "filesizelimit.h"
#include "platform/clock.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "syntheticecg.h"
#include "workingdirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>
#include <memory>

namespace {

constexpr qint64 Second = 4096;
constexpr int GenericHeaderBytes = 2048;
constexpr int GenericRecordBytes = 4668;
constexpr int GenericDataBytes = GenericRecordBytes - 60;
constexpr int BandPowerHeaderBytes = 3072;
constexpr int BandPowerRecordBytes = 1340;
constexpr int HrvHeaderBytes = 1792;
constexpr int HrvRecordBytes = 2620;
constexpr int RecordCountOffset = 236;

QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

qint64 t0()
{
    return ticksFromDateTime(startTime());
}

// The names of the outputs of a conversion of the fixtures (start 12:30:45, sensor 42),
// and of one whose range starts `shift` seconds later.
QString stem(int shiftSeconds = 0, int pdn = 42)
{
    return QStringLiteral("E%1_%2").arg(startTime().addSecs(shiftSeconds).toString("yyyyMMdd_hhmmss")).arg(pdn);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool overwriteAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

QByteArray padded(const QByteArray &text, int width)
{
    return text.leftJustified(width, ' ', true);
}

QByteArray headerField(const QString &path, int offset, int width)
{
    return readAll(path).mid(offset, width);
}

int headerRecords(const QString &path)
{
    return headerField(path, RecordCountOffset, 8).trimmed().toInt();
}

quint32 le32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// The frames a WAV file holds, or -1 when its header does not describe its content.
qint64 wavFrames(const QString &path, quint32 rate, quint16 channels)
{
    const QByteArray b = readAll(path);
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt " || b.mid(36, 4) != "data")
        return -1;
    const quint32 data = le32(b, 40);
    if (le16(b, 22) != channels || le32(b, 24) != rate || le16(b, 34) != 16 || le32(b, 4) != data + 36
        || b.size() != 44 + qint64(data) || data % (2u * channels) != 0)
        return -1;
    return data / (2 * channels);
}

// Input files as the program writes them. The generic ones carry a "DataStart" tag at the
// first packet, as files converted from raw recordings do, and a label in UTF-8.
enum class Content { Ramp, Ecg, Flat };

const QString kUtf8Label = QStringLiteral("Grüße ❤ 心拍");

GenericSlotData genericData(int records, Content content)
{
    GenericSlotData d = makeGenericSlot(32 * records, t0());
    if (content == Content::Ecg) {
        const SyntheticEcg ecg = makeSyntheticEcg(8 * records + 1, 7);
        for (int i = 0; i < d.adc.size(); ++i)
            d.adc[i] = ecg.samples.at(i);
    } else if (content == Content::Flat) {
        d.adc.fill(0);
    }
    return d;
}

QString writeGeneric(const QString &path, int records = 3, Content content = Content::Ramp)
{
    const QVector<qint64> times{t0(), t0() + 5 * Second + 77, t0() + 12 * Second};
    const QVector<QString> labels{QStringLiteral("DataStart"), QStringLiteral("NEG"), kUtf8Label};
    return writeGenericEdfFile(path, genericData(records, content), startTime(), times, labels) == records ? path
                                                                                                       : QString();
}

// Band level of band b in second s of the band-power fixture.
qint16 bandLevel(int b, int s)
{
    return qint16(1000 * b + 7 * s + 1);
}

QString writeBandPower(const QString &path, int records = 3)
{
    std::array<QVector<qint16>, PowerBandCount> levels;
    BandLevelInputs in;
    for (int b = 0; b < PowerBandCount; ++b) {
        for (int s = 0; s < 8 * records; ++s)
            levels[size_t(b)].append(bandLevel(b, s));
        in[size_t(b)] = &levels[size_t(b)];
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    QVector<qint64> times{t0() + 3 * Second};
    QVector<QString> labels{kUtf8Label};
    const QString patient = QString::fromLatin1(EdfAnonymousPatient);
    const QString recording = edfRecordingField(startTime(), 42);
    if (writeBandPowerEdfHeader(s, patient, recording, startTime(), records) != 0
        || writeBandPowerEdfRecords(s, in, records, t0(), &times, &labels) != records)
        return QString();
    return path;
}

// Entry i of series j of the HRV fixture.
qint16 hrvValue(int j, int i)
{
    return qint16(j * 5000 + i % 4000);
}

QString writeHrv(const QString &path, int records = 4)
{
    std::array<QVector<qint16>, 5> series;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 256 * records; ++i)
            series[size_t(j)].append(hrvValue(j, i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    QVector<qint64> times{t0() + 2 * Second};
    QVector<QString> labels{QStringLiteral("NEG")};
    const QString patient = QString::fromLatin1(EdfAnonymousPatient);
    const QString recording = edfRecordingField(startTime(), 42);
    if (writeHrvEdfHeader(s, patient, recording, startTime(), records) != 0
        || writeHrvEdfRecords(s, series[0], series[1], series[2], series[3], series[4], records, t0(), &times,
                              &labels) != records)
        return QString();
    return path;
}

enum class Input {
    Generic,
    Ecg,
    Flat,
    HeaderOnly,
    Truncated,
    ShortRecording,
    NoSensor,
    GenericCountZero,
    BandPower,
    BandPowerTruncated,
    BandPowerCountZero,
    Hrv,
    HrvTruncated,
    HrvCountZero,
    Missing,
};

// Writes the input of a kind; damaged inputs start as a whole file of their kind.
QString writeInput(const QString &path, Input input)
{
    switch (input) {
    case Input::Generic: return writeGeneric(path);
    case Input::Ecg: return writeGeneric(path, 5, Content::Ecg);
    case Input::Flat: return writeGeneric(path, 5, Content::Flat);
    case Input::HeaderOnly:
        return writeGeneric(path) == path && QFile::resize(path, GenericHeaderBytes) ? path : QString();
    case Input::Truncated:
        return writeGeneric(path) == path && QFile::resize(path, GenericHeaderBytes + 5 * GenericRecordBytes / 2)
                   ? path
                   : QString();
    case Input::ShortRecording:
        // A recording field of one word, as another program may write it.
        return writeGeneric(path) == path && overwriteAt(path, 88, padded("YRVKV007", 80)) ? path : QString();
    case Input::NoSensor:
        return writeGeneric(path) == path && overwriteAt(path, 88, padded("Startdate 05-JAN-2014 X X X", 80))
                   ? path
                   : QString();
    case Input::GenericCountZero:
        return writeGeneric(path) == path && overwriteAt(path, RecordCountOffset, padded("0", 8)) ? path : QString();
    case Input::BandPower: return writeBandPower(path);
    case Input::BandPowerTruncated:
        return writeBandPower(path) == path && QFile::resize(path, BandPowerHeaderBytes + 2 * BandPowerRecordBytes + 9)
                   ? path
                   : QString();
    case Input::BandPowerCountZero:
        return writeBandPower(path, 0) == path ? path : QString();
    case Input::Hrv: return writeHrv(path);
    case Input::HrvTruncated:
        return writeHrv(path) == path && QFile::resize(path, HrvHeaderBytes + 3 * HrvRecordBytes) ? path : QString();
    case Input::HrvCountZero: return writeHrv(path, 0) == path ? path : QString();
    case Input::Missing: return path;
    }
    return QString();
}

using Driver = bool (ConversionEngine::*)();

// The kind of the main output and what its header or frames must say.
struct MainOutput {
    QString name;  // empty: none
    int count = 0; // EDF+ records or WAV frames
};

// One conversion: what the user chooses, and what the converter must say and leave.
struct Scenario {
    Input input = Input::Generic;
    Driver driver = &ConversionEngine::convertEdfToEdf;
    DataType dataType = DataType::Generic;
    bool rrFile = false;
    bool accept = true;
    int startShift = 0;     // seconds the range's start is moved
    int endMs = -1;         // the range's end in ms after the fixture's start; -1 untouched
    bool paddedInput = false;  // blanks around the typed path
    QStringList existing;   // outputs made before the conversion
    QList<bool> answers;    // to the overwrite questions, in order
    QStringList lines;      // %D the output directory, %I the path as typed
    QStringList files;      // left in the output directory
    MainOutput main;
    bool result = true;
    bool crashed = false;
};

const QString kElapsed = QStringLiteral(">> Conversion Finished in 0 seconds");

QString edfDone(const QString &name, int pdn = 42)
{
    return QStringLiteral("PDN#%1: EDF Conversion Finished, Saved in %D/%2").arg(pdn).arg(name);
}

QString wavDone(const QString &name, int pdn = 42)
{
    return QStringLiteral("PDN#%1: WAV Conversion Finished, Saved in %D/%2").arg(pdn).arg(name);
}

QString created(const QString &name)
{
    return QStringLiteral("Created metadata output file %D/") + name;
}

ScriptedConversionHost::OptionsAnswer answerFor(const Scenario &s, const QString &outDir)
{
    ScriptedConversionHost::OptionsAnswer a;
    a.accept = s.accept;
    a.edit = [s, outDir](ConvertOptionsChoices &c) {
        c.outDir = outDir;
        c.dataType = s.dataType;
        c.rrFile = s.rrFile;
        c.start = c.start.addSecs(s.startShift);
        if (s.endMs >= 0)
            c.end = startTime().addMSecs(s.endMs);
    };
    return a;
}

QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    return names;
}

}

Q_DECLARE_METATYPE(Scenario)

class TestEdfConversion : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_work;
    std::unique_ptr<QTemporaryDir> m_in;
    std::unique_ptr<QTemporaryDir> m_out;
    QString m_outDir;  // the output directory as the dialog gives it, with a separator

    QString inputPath(const QString &name = QStringLiteral("input.edf")) const { return m_in->filePath(name); }
    QString out(const QString &name) const { return m_out->filePath(name); }

    // An options answer: output into the output directory, otherwise as `edit` says.
    ScriptedConversionHost::OptionsAnswer into(const std::function<void(ConvertOptionsChoices &)> &edit = {}) const
    {
        ScriptedConversionHost::OptionsAnswer a;
        const QString dir = m_outDir;
        a.edit = [dir, edit](ConvertOptionsChoices &c) {
            c.outDir = dir;
            if (edit)
                edit(c);
        };
        return a;
    }

    // Runs a driver on `input` with the given answers; the host is kept for inspection.
    bool convert(ScriptedConversionHost &host, Driver driver, const QString &input,
                 const QList<ScriptedConversionHost::OptionsAnswer> &answers)
    {
        host.input = input;
        host.optionsAnswers = answers;
        ConversionEngine engine(&host);
        return (engine.*driver)();
    }

private slots:
    void initTestCase()
    {
        m_work = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_work->isValid());
    }
    void init()
    {
        m_in = std::make_unique<QTemporaryDir>();
        m_out = std::make_unique<QTemporaryDir>();
        QVERIFY(m_in->isValid() && m_out->isValid());
        m_outDir = m_out->path() + QLatin1Char('/');
        const QDateTime fixed = QDateTime(QDate(2020, 6, 1), QTime(10, 0));
        Clock::setNowSource([fixed] { return fixed; });
        QFile::remove(m_work->filePath(QString::fromLatin1(kConfigFileName)));
    }
    void cleanup()
    {
        Clock::setNowSource(nullptr);
        m_in.reset();
        m_out.reset();
    }
    void cleanupTestCase() { m_work.reset(); }

    void scenarios_data()
    {
        QTest::addColumn<Scenario>("s");
        const QString g = stem();
        const auto row = [](const char *name, const Scenario &s) { QTest::newRow(name) << s; };
        Scenario s;

        // Generic input to EDF+.
        s = {};
        s.lines = {edfDone(g + ".edf"), kElapsed};
        s.files = {g + ".edf"};
        s.main = {g + ".edf", 3};
        row("generic to EDF+", s);
        s.paddedInput = true;
        row("blanks around the typed path", s);
        s = {};
        s.input = Input::Ecg;
        s.dataType = DataType::Ecg;
        s.rrFile = true;
        s.lines = {edfDone(g + ".edf"), created(g + "_ECG.edf"), kElapsed};
        s.files = {g + ".edf", g + "_ECG.edf", g + "_RR.txt"};
        s.main = {g + ".edf", 5};
        row("ECG with beats and the RR text", s);
        s.rrFile = false;
        s.files = {g + ".edf", g + "_ECG.edf"};
        row("ECG without the RR text", s);
        s.input = Input::Flat;
        s.lines = {edfDone(g + ".edf"), "No heartbeats found", kElapsed};
        s.files = {g + ".edf"};
        row("ECG on a flat signal", s);
        s = {};
        s.dataType = DataType::Eeg;
        s.lines = {edfDone(g + ".edf"), created(g + "_EEG.edf"), kElapsed};
        s.files = {g + ".edf", g + "_EEG.edf"};
        s.main = {g + ".edf", 3};
        row("EEG", s);
        s.existing = {g + ".edf", g + "_EEG.edf"};
        s.answers = {true, true};
        row("EEG over outputs of an earlier run", s);
        s.existing = {g + "_EEG.edf"};
        s.answers = {false};
        s.lines = {edfDone(g + ".edf")};
        s.result = false;
        row("Cancel at the derived output", s);
        s = {};
        s.existing = {g + ".edf"};
        s.answers = {false};
        s.files = {g + ".edf"};
        s.result = false;
        row("Cancel at the main output", s);
        s = {};
        s.input = Input::Truncated;
        s.lines = {edfDone(g + ".edf"), kElapsed};
        s.files = {g + ".edf"};
        s.main = {g + ".edf", 2};
        row("truncated file: the whole records", s);
        s.input = Input::GenericCountZero;
        s.main = {g + ".edf", 3};
        row("header record count 0", s);
        s.input = Input::ShortRecording;
        s.lines = {edfDone(stem(0, 7) + ".edf", 7), kElapsed};
        s.files = {stem(0, 7) + ".edf"};
        s.main = {stem(0, 7) + ".edf", 3};
        row("recording field of one word", s);
        s.input = Input::NoSensor;
        s.lines = {edfDone(stem(0, 255) + ".edf", 255), kElapsed};
        s.files = {stem(0, 255) + ".edf"};
        s.main = {stem(0, 255) + ".edf", 3};
        row("recording field without a sensor", s);
        s = {};
        s.startShift = 8;
        s.lines = {edfDone(stem(8) + ".edf"), kElapsed};
        s.files = {stem(8) + ".edf"};
        s.main = {stem(8) + ".edf", 2};
        row("range narrowed", s);
        s = {};
        s.startShift = 20;
        s.dataType = DataType::Eeg;
        s.lines = {"No usable data in files... "};
        s.result = false;
        row("range shorter than a record", s);
        s = {};
        s.input = Input::HeaderOnly;
        s.lines = {"No usable data in files... "};
        s.result = false;
        row("header without records", s);
        s.driver = &ConversionEngine::convertEdfToWav;
        row("header without records, to WAV", s);
        s = {};
        s.accept = false;
        s.lines = {"User aborted... "};
        s.result = false;
        row("options cancelled", s);
        s.input = Input::Missing;
        s.lines = {"Problem with input file \"%I\""};
        row("input missing", s);

        // Generic input to WAV.
        s = {};
        s.driver = &ConversionEngine::convertEdfToWav;
        s.lines = {wavDone(g + "_<1,2>.wav"), kElapsed};
        s.files = {g + "_1.wav", g + "_2.wav"};
        s.main = {g + "_1.wav", 3 * 8 * 256};
        row("generic to WAV", s);
        s.input = Input::Ecg;
        s.dataType = DataType::Ecg;
        s.rrFile = true;
        s.lines = {wavDone(g + "_<1,2>.wav"), created(g + "_ECG.wav"), kElapsed};
        s.files = {g + "_1.wav", g + "_2.wav", g + "_ECG.wav", g + "_RR.txt"};
        s.main = {g + "_1.wav", 5 * 8 * 256};
        row("WAV, ECG with beats and the RR text", s);
        s.input = Input::Flat;
        s.lines = {wavDone(g + "_<1,2>.wav"), "No heartbeats found", kElapsed};
        s.files = {g + "_1.wav", g + "_2.wav"};
        row("WAV, ECG on a flat signal", s);
        s.input = Input::Generic;
        s.dataType = DataType::Eeg;
        s.rrFile = false;
        s.lines = {wavDone(g + "_<1,2>.wav"), created(g + "_EEG.wav"), kElapsed};
        s.files = {g + "_1.wav", g + "_2.wav", g + "_EEG.wav"};
        s.main = {g + "_1.wav", 3 * 8 * 256};
        row("WAV, EEG", s);
        s = {};
        s.driver = &ConversionEngine::convertEdfToWav;
        s.existing = {g + "_2.wav"};
        s.answers = {false};
        s.files = {g + "_2.wav"};
        s.result = false;
        row("only the second WAV exists, Cancel", s);

        // Band-power input.
        s = {};
        s.input = Input::BandPower;
        s.driver = &ConversionEngine::convertBandPowerEdfToEdf;
        s.lines = {edfDone(g + "_EEG.edf"), kElapsed};
        s.files = {g + "_EEG.edf"};
        s.main = {g + "_EEG.edf", 3};
        row("band power to EDF+", s);
        s.startShift = 8;
        s.lines = {edfDone(stem(8) + "_EEG.edf"), kElapsed};
        s.files = {stem(8) + "_EEG.edf"};
        s.main = {stem(8) + "_EEG.edf", 2};
        row("band power to EDF+, narrowed", s);
        s.endMs = 14000;
        s.lines = {"No usable data in files... "};
        s.files = {};
        s.main = {};
        s.result = false;
        row("band power to EDF+, less than a record", s);
        s = {};
        s.input = Input::BandPower;
        s.driver = &ConversionEngine::convertBandPowerEdfToWav;
        s.lines = {wavDone(g + "_EEG.wav"), kElapsed};
        s.files = {g + "_EEG.wav"};
        s.main = {g + "_EEG.wav", 24};
        row("band power to WAV", s);
        // 8 N + 1 entries (8 s .. 16 s) keep N + 1 levels.
        s.startShift = 8;
        s.endMs = 16000;
        s.lines = {wavDone(stem(8) + "_EEG.wav"), kElapsed};
        s.files = {stem(8) + "_EEG.wav"};
        s.main = {stem(8) + "_EEG.wav", 9};
        row("band power to WAV, narrowed", s);
        s = {};
        s.input = Input::BandPowerTruncated;
        s.driver = &ConversionEngine::convertBandPowerEdfToEdf;
        s.crashed = true;
        s.result = false;
        row("band power truncated, to EDF+", s);
        s.driver = &ConversionEngine::convertBandPowerEdfToWav;
        row("band power truncated, to WAV", s);
        s = {};
        s.input = Input::BandPowerCountZero;
        s.driver = &ConversionEngine::convertBandPowerEdfToEdf;
        s.lines = {"error:the duration < 1 "};
        s.result = false;
        row("band power without records, to EDF+", s);
        s.driver = &ConversionEngine::convertBandPowerEdfToWav;
        row("band power without records, to WAV", s);

        // HRV input.
        s = {};
        s.input = Input::Hrv;
        s.driver = &ConversionEngine::convertHrvEdfToEdf;
        s.lines = {edfDone(g + "_ECG.edf"), kElapsed};
        s.files = {g + "_ECG.edf"};
        s.main = {g + "_ECG.edf", 4};
        row("HRV to EDF+", s);
        // 8 s .. 23.969 s: 512 entries; 23.938 s: 511.
        s.startShift = 8;
        s.endMs = 23969;
        s.lines = {edfDone(stem(8) + "_ECG.edf"), kElapsed};
        s.files = {stem(8) + "_ECG.edf"};
        s.main = {stem(8) + "_ECG.edf", 2};
        row("HRV to EDF+, 512 entries", s);
        s.endMs = 23938;
        s.main = {stem(8) + "_ECG.edf", 1};
        row("HRV to EDF+, 511 entries", s);
        s.endMs = 15938;
        s.lines = {"No usable data in files... "};
        s.files = {};
        s.main = {};
        s.result = false;
        row("HRV to EDF+, less than a record", s);
        s = {};
        s.input = Input::Hrv;
        s.driver = &ConversionEngine::convertHrvEdfToWav;
        s.lines = {wavDone(g + "_ECG.wav"), kElapsed};
        s.files = {g + "_ECG.wav"};
        s.main = {g + "_ECG.wav", 1024};
        row("HRV to WAV", s);
        s.startShift = 8;
        s.endMs = 23969;
        s.lines = {wavDone(stem(8) + "_ECG.wav"), kElapsed};
        s.files = {stem(8) + "_ECG.wav"};
        s.main = {stem(8) + "_ECG.wav", 512};
        row("HRV to WAV, 512 entries", s);
        s = {};
        s.input = Input::HrvTruncated;
        s.driver = &ConversionEngine::convertHrvEdfToEdf;
        s.crashed = true;
        s.result = false;
        row("HRV truncated, to EDF+", s);
        s.driver = &ConversionEngine::convertHrvEdfToWav;
        row("HRV truncated, to WAV", s);
        s = {};
        s.input = Input::HrvCountZero;
        s.driver = &ConversionEngine::convertHrvEdfToEdf;
        s.lines = {"error: the duration < 1 "};
        s.result = false;
        row("HRV without records, to EDF+", s);
        s.driver = &ConversionEngine::convertHrvEdfToWav;
        s.lines = {"error:the duration < 1 "};
        row("HRV without records, to WAV", s);
    }

    void scenarios()
    {
        QFETCH(Scenario, s);
        const QString input = writeInput(inputPath(), s.input);
        QVERIFY(!input.isEmpty());
        for (const QString &name : s.existing) {
            QFile f(out(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        const QString typed = s.paddedInput ? QStringLiteral("  %1 \t").arg(input) : input;

        ScriptedConversionHost host;
        host.overwriteAnswers = s.answers;
        QCOMPARE(convert(host, s.driver, typed, {answerFor(s, m_outDir)}), s.result);

        QStringList expected;
        for (QString line : s.lines)
            expected.append(line.replace("%D", m_out->path()).replace("%I", typed));
        QCOMPARE(host.log, expected);
        QStringList files = s.files;
        files.sort();
        QCOMPARE(filesIn(m_out->path()), files);
        QCOMPARE(host.crashedBoxes, s.crashed ? 1 : 0);
        // No dialog on an input without data.
        const bool dialog = !s.crashed && s.input != Input::Missing && s.input != Input::HeaderOnly
                            && s.input != Input::BandPowerCountZero && s.input != Input::HrvCountZero;
        QCOMPARE(host.optionsShown.size(), dialog ? 1 : 0);
        // Outputs asked about are those that existed; an answer Cancel leaves them alone.
        QCOMPARE(host.overwriteQuestions.size(), s.answers.size());
        for (const QString &name : s.existing)
            if (!s.result && !s.lines.join(' ').contains(name))
                QCOMPARE(readAll(out(name)), QByteArray("earlier"));

        for (const QString &name : filesIn(m_out->path())) {
            if (s.existing.contains(name) && readAll(out(name)) == "earlier")
                continue;
            const QString path = out(name);
            if (name.endsWith(".edf")) {
                QVERIFY2(headerRecords(path) >= 1, qPrintable(name));
#ifdef TAMRELO_HAVE_EDFLIB
                const EdflibContents c = readWithEdflib(path);
                QVERIFY2(c.result == 0, qPrintable(name));
                QCOMPARE(c.records, headerRecords(path));
#endif
            } else if (name.endsWith("_1.wav")) {
                QVERIFY(wavFrames(path, 256, 1) >= 0);
            } else if (name.endsWith("_2.wav")) {
                QCOMPARE(wavFrames(path, 16, 5), wavFrames(out(QString(name).replace("_2.wav", "_1.wav")), 256, 1) / 16);
            } else if (name.endsWith("_EEG.wav")) {
                QVERIFY(wavFrames(path, 1, 10) >= 0);
            } else if (name.endsWith("_ECG.wav")) {
                QVERIFY(wavFrames(path, 32, 5) >= 0);
            }
        }
        if (s.main.name.isEmpty())
            return;
        const QString main = out(s.main.name);
        if (s.main.name.endsWith(".edf"))
            QCOMPARE(headerRecords(main), s.main.count);
        else if (s.main.name.endsWith("_1.wav"))
            QCOMPARE(wavFrames(main, 256, 1), qint64(s.main.count));
        else if (s.main.name.endsWith("_EEG.wav"))
            QCOMPARE(wavFrames(main, 1, 10), qint64(s.main.count));
        else
            QCOMPARE(wavFrames(main, 32, 5), qint64(s.main.count));
    }
};

QTEST_GUILESS_MAIN(TestEdfConversion)
#include "tst_edfconversion.moc"
