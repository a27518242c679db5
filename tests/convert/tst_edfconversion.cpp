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
#include "olderfiles.h"
#include "platform/clock.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "syntheticecg.h"
#include "workingdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>
#include <memory>

namespace {

// Drives the converter's engine end to end over EDF+ files made here. Fixture writers produce
// generic, band-power and HRV inputs, and some inputs are then damaged by resizing the file or
// overwriting header bytes. A ScriptedConversionHost stands in for the user: it answers the
// options dialog through an edit callback and the overwrite questions from a list, and it records
// the log, the questions, the dialogs shown and the crash boxes. Each test runs a driver through
// convert() and then reads the outputs back. It checks raw header bytes, uses the program's own
// readers, checks the WAV header, and uses EDFlib when TAMRELO_HAVE_EDFLIB is defined. init()
// fixes the clock and removes the settings file before every test, so names, elapsed lines and
// profiles do not depend on the machine.
constexpr qint64 Second = 4096;
// These are the byte sizes of the three fixtures' headers and records as the writers here produce
// them; the truncation, size-limit and size checks are built from them. Second, above, is one
// second in ticks of the time base the tags use, so t0() + 5 * Second is five seconds after the
// start.
constexpr int GenericHeaderBytes = 2048;
constexpr int GenericRecordBytes = 4668;
// This is the part of a generic record that the round trip compares: 4668 − 60 = 4608 bytes from
// the record's start. The last 60 bytes of every record are left out of that comparison.
constexpr int GenericDataBytes = GenericRecordBytes - 60;
constexpr int BandPowerHeaderBytes = 3072;
constexpr int BandPowerRecordBytes = 1340;
constexpr int HrvHeaderBytes = 1792;
constexpr int HrvRecordBytes = 2620;
// The EDF header's number-of-records field is 8 blank-padded ASCII bytes starting at byte 236.
constexpr int RecordCountOffset = 236;

// This is the start of every fixture, 5 January 2014 at 12:30:45. Output names, header dates and
// tag times are all derived from it.
QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

// The same start in ticks is the base of every fixture's sample and tag times.
qint64 t0()
{
    return ticksFromDateTime(startTime());
}

// The names of the outputs of a conversion of the fixtures (start 12:30:45, sensor 42),
// and of one whose range starts `shift` seconds later.
QString stem(int shiftSeconds = 0, int pdn = 42)
{
    // Worked examples: stem() is E20140105_123045_42, stem(8) is E20140105_123053_42, and stem(0,
    // 7) is E20140105_123045_7.
    return QStringLiteral("E%1_%2").arg(startTime().addSecs(shiftSeconds).toString("yyyyMMdd_hhmmss")).arg(pdn);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array. Comparisons against it then fail,
    // rather than stop the test here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool overwriteAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    // The file is opened ReadWrite, so the bytes around the overwritten range are kept. The result
    // is true only if the open, the seek and the full write all succeed.
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

QByteArray padded(const QByteArray &text, int width)
{
    // Pads with blanks to exactly `width` bytes and cuts longer text, because EDF header fields
    // are blank-padded fixed-width ASCII.
    return text.leftJustified(width, ' ', true);
}

QByteArray headerField(const QString &path, int offset, int width)
{
    // Reads the whole file on every call. An offset past the end gives a short or empty field.
    return readAll(path).mid(offset, width);
}

int headerRecords(const QString &path)
{
    // A field that does not parse as a number gives 0.
    return headerField(path, RecordCountOffset, 8).trimmed().toInt();
}

// These read little-endian values at a byte offset. Callers check that the array is long enough
// before using them.
quint32 le32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// The frames a WAV file holds, or -1 when its header does not describe its content.
qint64 wavFrames(const QString &path, quint32 rate, quint16 channels)
{
    const QByteArray b = readAll(path);
    // Only the canonical 44-byte layout passes: RIFF at 0, "WAVEfmt " at 8 and the data chunk tag
    // at 36, with no chunk in between.
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt " || b.mid(36, 4) != "data")
        return -1;
    // The sample byte count comes from the data chunk's size field at byte 40.
    const quint32 data = le32(b, 40);
    // The channels at 22, the rate at 24 and 16 bits per sample at 34 must match. The RIFF size
    // must be data + 36, the file exactly 44 + data bytes, and the data a whole number of frames.
    if (le16(b, 22) != channels || le32(b, 24) != rate || le16(b, 34) != 16 || le32(b, 4) != data + 36
        || b.size() != 44 + qint64(data) || data % (2u * channels) != 0)
        return -1;
    // Worked: 5 channels with 1600 data bytes give 1600 / (2 × 5) = 160 frames.
    return data / (2 * channels);
}

// Input files as the program writes them. The generic ones carry a "DataStart" tag at the
// first packet, as files converted from raw recordings do, and a label in UTF-8.
enum class Content { Ramp, Ecg, Flat };

// This label has characters outside Latin-1 (the heart and the two CJK characters), so it can
// follow UTF-8 text through the converter's annotations.
const QString kUtf8Label = QStringLiteral("Grüße ❤ 心拍");

// Passes 32 × records and the start ticks to makeGenericSlot. With Ecg every adc sample is
// replaced by the synthetic ECG, with Flat all samples are zeroed, and with Ramp they stay as
// made.
GenericSlotData genericData(int records, Content content)
{
    GenericSlotData d = makeGenericSlot(32 * records, t0());
    if (content == Content::Ecg) {
        // These are the same arguments ecgOutputs uses when it rebuilds this series to count its
        // beats, so the two must change together.
        const SyntheticEcg ecg = makeSyntheticEcg(8 * records + 1, 7);
        // The ECG must hold at least adc.size() samples for this copy.
        for (int i = 0; i < d.adc.size(); ++i)
            d.adc[i] = ecg.samples.at(i);
    } else if (content == Content::Flat) {
        d.adc.fill(0);
    }
    return d;
}

TagList genericTags()
{
    TagList t;
    // The three tags are at the first sample, at 5 s plus 77 ticks, and at 12 s. A range that
    // starts 8 s later leaves only the last one.
    t.times = {t0(), t0() + 5 * Second + 77, t0() + 12 * Second};
    t.labels = {QStringLiteral("DataStart"), QStringLiteral("NEG"), kUtf8Label};
    return t;
}

QString writeGeneric(const QString &path, int records = 3, Content content = Content::Ramp,
                     const TagList &tags = genericTags())
{
    // The writer's return is compared with the record count. The path comes back only when every
    // record was written, and an empty string otherwise, which callers test with isEmpty().
    return writeGenericEdfFile(path, genericData(records, content), startTime(), tags.times, tags.labels) == records
               ? path
               : QString();
}

// Band level of band b in second s of the band-power fixture.
qint16 bandLevel(int b, int s)
{
    // Each value is distinct per band and per second. Worked: band 3 in second 8 gives 3000 + 56 +
    // 1 = 3057.
    return qint16(1000 * b + 7 * s + 1);
}

TagList oneTag(qint64 time, const QString &label)
{
    TagList t;
    t.times = {time};
    t.labels = {label};
    return t;
}

// With recordOffsetTicks the data begin that far after the header's start second, as
// another writer may have them.
QString writeBandPower(const QString &path, int records = 3, TagList tags = oneTag(t0() + 3 * Second, kUtf8Label),
                       qint64 recordOffsetTicks = 0)
{
    // Each band gets one level per second, for 8 × records seconds.
    BandLevelSeries series;
    for (int b = 0; b < PowerBandCount; ++b)
        for (int s = 0; s < 8 * records; ++s)
            series.levels[size_t(b)].append(bandLevel(b, s));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QDataStream s(&f);
    // The stream is little-endian, as EDF stores its samples.
    s.setByteOrder(QDataStream::LittleEndian);
    const QString patient = QString::fromLatin1(EdfAnonymousPatient);
    const QString recording = edfRecordingField(startTime(), 42);
    // The header writer must return 0 and the record writer the number of records written; any
    // other result leaves an empty path. The last argument passes recordOffsetTicks to the record
    // writer.
    if (writeBandPowerEdfHeader(s, patient, recording, startTime(), records) != 0
        || writeBandPowerEdfRecords(s, series.inputs(), records, t0(), &tags.times, &tags.labels, nullptr,
                                    recordOffsetTicks)
               != records)
        return QString();
    return path;
}

// Entry i of series j of the HRV fixture.
qint16 hrvValue(int j, int i)
{
    // Values repeat every 4000 entries and each series is offset by 5000. Worked: series 2, entry
    // 4001 gives 10000 + 1 = 10001.
    return qint16(j * 5000 + i % 4000);
}

QString writeHrv(const QString &path, int records = 4, TagList tags = oneTag(t0() + 2 * Second, QStringLiteral("NEG")),
                 qint64 recordOffsetTicks = 0)
{
    // Five series of 256 entries per record, which is 32 entries a second as the HRV WAV checks
    // below assume.
    std::array<QVector<qint16>, 5> series;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 256 * records; ++i)
            series[size_t(j)].append(hrvValue(j, i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    const QString patient = QString::fromLatin1(EdfAnonymousPatient);
    const QString recording = edfRecordingField(startTime(), 42);
    // This follows the same contract as the band-power writer: 0 from the header, the record count
    // from the records, or an empty path.
    if (writeHrvEdfHeader(s, patient, recording, startTime(), records) != 0
        || writeHrvEdfRecords(s, series[0], series[1], series[2], series[3], series[4], records, t0(), &tags.times,
                              &tags.labels, nullptr, recordOffsetTicks)
               != records)
        return QString();
    return path;
}

// These are the inputs a scenario can convert: whole files of the three kinds, generic files with
// damaged sizes or fields, band-power and HRV files that are cut or have no records, and a path
// with no file behind it.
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
    // Every damaged kind first writes a whole file of its kind and then changes it. Any failing
    // step gives an empty path.
    switch (input) {
    case Input::Generic: return writeGeneric(path);
    case Input::Ecg: return writeGeneric(path, 5, Content::Ecg);
    case Input::Flat: return writeGeneric(path, 5, Content::Flat);
    case Input::HeaderOnly:
        // Cut to the header alone, so no record remains.
        return writeGeneric(path) == path && QFile::resize(path, GenericHeaderBytes) ? path : QString();
    case Input::Truncated:
        // The header plus two and a half records; the scenario expects the two whole ones to be
        // converted.
        return writeGeneric(path) == path && QFile::resize(path, GenericHeaderBytes + 5 * GenericRecordBytes / 2)
                   ? path
                   : QString();
    // The recording field is the 80 bytes from byte 88. The two cases below replace it after the
    // whole file has been written.
    case Input::ShortRecording:
        // A recording field of one word, as another program may write it.
        return writeGeneric(path) == path && overwriteAt(path, 88, padded("YRVKV007", 80)) ? path : QString();
    case Input::NoSensor:
        // This field has a date word but no sensor word; the scenario expects sensor number 255 in
        // the names and lines.
        return writeGeneric(path) == path && overwriteAt(path, 88, padded("Startdate 05-JAN-2014 X X X", 80))
                   ? path
                   : QString();
    case Input::GenericCountZero:
        // Only the header's count is zeroed, and all three records stay in the file.
        return writeGeneric(path) == path && overwriteAt(path, RecordCountOffset, padded("0", 8)) ? path : QString();
    case Input::BandPower: return writeBandPower(path);
    case Input::BandPowerTruncated:
        // The header, two records and 9 bytes of a third.
        return writeBandPower(path) == path && QFile::resize(path, BandPowerHeaderBytes + 2 * BandPowerRecordBytes + 9)
                   ? path
                   : QString();
    case Input::BandPowerCountZero:
        // A header and no records at all, written by the band-power writer itself.
        return writeBandPower(path, 0) == path ? path : QString();
    case Input::Hrv: return writeHrv(path);
    case Input::HrvTruncated:
        // The header and three of the four records.
        return writeHrv(path) == path && QFile::resize(path, HrvHeaderBytes + 3 * HrvRecordBytes) ? path : QString();
    case Input::HrvCountZero: return writeHrv(path, 0) == path ? path : QString();
    // Nothing is written here, so no file exists at the path.
    case Input::Missing: return path;
    }
    // This is reached only for a value outside the enum.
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
    // The defaults describe a whole generic file converted to EDF+, with the dialog accepted and
    // the range unchanged. Each row of scenarios_data changes only what it needs.
    Input input = Input::Generic;
    Driver driver = &ConversionEngine::convertEdfToEdf;
    DataType dataType = DataType::Generic;
    bool rrFile = false;
    // False makes the options dialog answer Cancel.
    bool accept = true;
    int startShift = 0;     // seconds the range's start is moved
    int endMs = -1;         // the range's end in ms after the fixture's start; -1 untouched
    bool paddedInput = false;  // blanks around the typed path
    QStringList existing;   // outputs made before the conversion
    QList<bool> answers;    // to the overwrite questions, in order
    QList<QStringList> questions;  // the outputs each question named
    QStringList lines;      // %D the output directory, %I the path as typed
    QStringList files;      // left in the output directory
    // This is checked only when its name is set.
    MainOutput main;
    // This is what the driver must return.
    bool result = true;
    // When true, the engine must show exactly one crash box and no dialog.
    bool crashed = false;
};

// This is the finish line. init() fixes the clock, so the elapsed time reads 0.
const QString kElapsed = QStringLiteral(">> Conversion Finished in 0 seconds");

QString edfDone(const QString &name, int pdn = 42)
{
    // The %D placeholder is replaced with the output directory by the tests that compare the log.
    return QStringLiteral("PDN#%1: EDF Conversion Finished, Saved in %D/%2").arg(pdn).arg(name);
}

QString wavDone(const QString &name, int pdn = 42)
{
    return QStringLiteral("PDN#%1: WAV Conversion Finished, Saved in %D/%2").arg(pdn).arg(name);
}

QString created(const QString &name)
{
    // This is the line for each derived output; the RR text gets no line of its own.
    return QStringLiteral("Created metadata output file %D/") + name;
}

ConvertMode modeOf(Driver driver)
{
    // Maps a driver to the mode the options dialog must be shown in. Any driver not listed,
    // convertEdfToEdf among them, maps to EdfToEdf.
    if (driver == &ConversionEngine::convertEdfToWav)
        return ConvertMode::EdfToWav;
    if (driver == &ConversionEngine::convertBandPowerEdfToEdf)
        return ConvertMode::BandPowerEdfToEdf;
    if (driver == &ConversionEngine::convertBandPowerEdfToWav)
        return ConvertMode::BandPowerEdfToWav;
    if (driver == &ConversionEngine::convertHrvEdfToEdf)
        return ConvertMode::HrvEdfToEdf;
    if (driver == &ConversionEngine::convertHrvEdfToWav)
        return ConvertMode::HrvEdfToWav;
    return ConvertMode::EdfToEdf;
}

ScriptedConversionHost::OptionsAnswer answerFor(const Scenario &s, const QString &outDir)
{
    ScriptedConversionHost::OptionsAnswer a;
    a.accept = s.accept;
    // The scenario and directory are captured by value, so the callback stays valid after the
    // row's data go.
    a.edit = [s, outDir](ConvertOptionsChoices &c) {
        c.outDir = outDir;
        c.dataType = s.dataType;
        c.rrFile = s.rrFile;
        // This shifts the start the dialog proposed, not the fixture's start.
        c.start = c.start.addSecs(s.startShift);
        if (s.endMs >= 0)
            c.end = startTime().addMSecs(s.endMs);
    };
    return a;
}

QStringList filesIn(const QString &dir)
{
    // Lists files only, sorted by name, so the result compares directly with a sorted expectation.
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    return names;
}


int readData(QDataStream &s, const EdfHeader &h, GenericSignalSet *set, TagList *tags)
{
    // These overloads are chosen by the set type in readBack. Each reads the records after the
    // header using the header's start and samples per record.
    return readGenericEdfData(s, h.start, h.samplesPerRecord, set, tags);
}

int readData(QDataStream &s, const EdfHeader &h, BandPowerSignalSet *set, TagList *tags)
{
    return readBandPowerEdfData(s, h.start, h.samplesPerRecord, set, tags);
}

int readData(QDataStream &s, const EdfHeader &h, HrvSignalSet *set, TagList *tags)
{
    return readHrvEdfData(s, h.start, h.samplesPerRecord, set, tags);
}

// An output read back with our own reader: its records, or -2 when the header does not read.
template <typename Set>
int readBack(const QString &path, Set *set, TagList *tags, EdfHeader *header = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -2;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    EdfHeader h;
    if (readEdfHeader(s, &h) != 0)
        return -2;
    // The header is handed out even when the records then fail to read; tagsOf relies on this to
    // choose another reader.
    if (header)
        *header = h;
    return readData(s, h, set, tags);
}

// The tags of a file of any of the three kinds (told apart by their signal counts).
TagList tagsOf(const QString &path)
{
    GenericSignalSet g;
    BandPowerSignalSet b;
    HrvSignalSet h;
    TagList tags;
    EdfHeader header;
    // The generic reader is tried first. When it fails on a readable header, that header's signal
    // count chooses the other reader.
    if (readBack(path, &g, &tags, &header) >= 0)
        return tags;
    // Eleven signals means band power; any other count is read as HRV.
    if (header.signalCount == 11)
        readBack(path, &b, &tags);
    else
        readBack(path, &h, &tags);
    // A file that no reader accepts gives an empty list.
    return tags;
}

// The patient field of a header, as written.
QByteArray patientOf(const QString &path)
{
    // The patient field is the 80 bytes from byte 8.
    return headerField(path, 8, 80);
}

QByteArray recordingOf(const QString &path)
{
    // The recording field is the 80 bytes from byte 88.
    return headerField(path, 88, 80);
}

// A progress that stands for writing that takes `ms` milliseconds of the clock.
class SlowProgress : public SilentProgress {
public:
    // The clock moves forward when a progress is created. Each progress the engine creates
    // therefore counts as `ms` of writing; elapsedTime uses 900.
    SlowProgress(const Spec &spec, qint64 *clockMs, int ms) : SilentProgress(spec) { *clockMs += ms; }
};

}

// These declarations are needed so that addColumn and QFETCH can carry these types.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Driver)
Q_DECLARE_METATYPE(DataType)

class TestEdfConversion : public QObject {
    Q_OBJECT

private:
    // This working directory lasts for the whole test case. The settings file is looked up in it
    // and removed in each init().
    std::unique_ptr<TemporaryWorkingDirectory> m_work;
    // The input and output directories are created fresh for every test and removed in cleanup().
    std::unique_ptr<QTemporaryDir> m_in;
    std::unique_ptr<QTemporaryDir> m_out;
    QString m_outDir;  // the output directory as the dialog gives it, with a separator

    // Inputs are written into the input directory, as input.edf unless another name is given.
    QString inputPath(const QString &name = QStringLiteral("input.edf")) const { return m_in->filePath(name); }
    QString out(const QString &name) const { return m_out->filePath(name); }

    // An options answer: output into the output directory, otherwise as `edit` says.
    ScriptedConversionHost::OptionsAnswer into(const std::function<void(ConvertOptionsChoices &)> &edit = {}) const
    {
        ScriptedConversionHost::OptionsAnswer a;
        // The directory is copied into the callback, so the callback does not read the member
        // later.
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
        // The host gets the typed path and the list of answers to the options dialog, used in
        // order.
        host.input = input;
        host.optionsAnswers = answers;
        // A new engine is built for each call, so nothing it keeps carries over to the next
        // convert(). bandCentresOfTheDialog builds its own engine so it can inspect it afterwards.
        ConversionEngine engine(&host);
        // Calls the chosen member driver; its result is the conversion's success.
        return (engine.*driver)();
    }

private slots:
    void initTestCase()
    {
        m_work = std::make_unique<TemporaryWorkingDirectory>();
        // Every later test depends on this directory.
        QVERIFY(m_work->isValid());
    }
    void init()
    {
        // Fresh directories for each test, so outputs of one test never meet another's.
        m_in = std::make_unique<QTemporaryDir>();
        m_out = std::make_unique<QTemporaryDir>();
        QVERIFY(m_in->isValid() && m_out->isValid());
        // The path keeps a trailing separator, as the dialog returns the directory.
        m_outDir = m_out->path() + QLatin1Char('/');
        const QDateTime fixed = QDateTime(QDate(2020, 6, 1), QTime(10, 0));
        // A fixed clock makes the elapsed line read 0 seconds. elapsedTime replaces this source
        // with its own.
        Clock::setNowSource([fixed] { return fixed; });
        // There is no settings file unless a test writes one, so the profile is empty by default.
        QFile::remove(m_work->filePath(QString::fromLatin1(kConfigFileName)));
    }
    void cleanup()
    {
        // The real clock is restored before the directories are removed.
        Clock::setNowSource(nullptr);
        m_in.reset();
        m_out.reset();
    }
    void cleanupTestCase() { m_work.reset(); }

    void scenarios_data()
    {
        QTest::addColumn<Scenario>("s");
        const QString g = stem();
        // Each row carries one whole Scenario under the given name.
        const auto row = [](const char *name, const Scenario &s) { QTest::newRow(name) << s; };
        // One Scenario is reused throughout. `s = {}` starts a group from the defaults, and each
        // following row changes only some fields of the row before it.
        Scenario s;

        // Generic input to EDF+.
        s = {};
        s.lines = {edfDone(g + ".edf"), kElapsed};
        s.files = {g + ".edf"};
        s.main = {g + ".edf", 3};
        row("generic to EDF+", s);
        // Same expectations as the previous row, but with blanks and a tab around the typed path.
        s.paddedInput = true;
        row("blanks around the typed path", s);
        s = {};
        s.input = Input::Ecg;
        s.dataType = DataType::Ecg;
        s.rrFile = true;
        // The ECG type adds the derived ECG output and its line. With rrFile set, the RR text is
        // also written, without a line of its own.
        s.lines = {edfDone(g + ".edf"), created(g + "_ECG.edf"), kElapsed};
        s.files = {g + ".edf", g + "_ECG.edf", g + "_RR.txt"};
        s.main = {g + ".edf", 5};
        row("ECG with beats and the RR text", s);
        s.rrFile = false;
        s.files = {g + ".edf", g + "_ECG.edf"};
        row("ECG without the RR text", s);
        // A flat signal has no beats, so there is no derived output, only a line that says so.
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
        // Both outputs already exist, and both questions get OK, in the order the outputs are
        // written.
        s.existing = {g + ".edf", g + "_EEG.edf"};
        s.answers = {true, true};
        s.questions = {{g + ".edf"}, {g + "_EEG.edf"}};
        row("EEG over outputs of an earlier run", s);
        s.existing = {g + "_EEG.edf"};
        s.answers = {false};
        s.questions = {{g + "_EEG.edf"}};
        // Cancel at the second question. The main output has already been written and reported,
        // there is no finish line, and the derived file keeps its old bytes.
        s.lines = {edfDone(g + ".edf")};
        s.result = false;
        row("Cancel at the derived output", s);
        s = {};
        // Cancel at the first question: nothing is written, the log stays empty, and the old file
        // stays.
        s.existing = {g + ".edf"};
        s.answers = {false};
        s.questions = {{g + ".edf"}};
        s.files = {g + ".edf"};
        s.result = false;
        row("Cancel at the main output", s);
        s = {};
        // Two and a half records are read as two whole ones.
        s.input = Input::Truncated;
        s.lines = {edfDone(g + ".edf"), kElapsed};
        s.files = {g + ".edf"};
        s.main = {g + ".edf", 2};
        row("truncated file: the whole records", s);
        // A header count of 0 with three whole records in the file: all three are converted.
        s.input = Input::GenericCountZero;
        s.main = {g + ".edf", 3};
        row("header record count 0", s);
        // The sensor number is taken from the recording field: 7 here, and 255 for a field without
        // one.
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
        // A start 8 s later drops the first of the three 8-s records, leaving 2.
        s.startShift = 8;
        s.lines = {edfDone(stem(8) + ".edf"), kElapsed};
        s.files = {stem(8) + ".edf"};
        s.main = {stem(8) + ".edf", 2};
        row("range narrowed", s);
        s = {};
        // A start 20 s in leaves 4 s of a 24-s file, which is less than one record.
        s.startShift = 20;
        s.dataType = DataType::Eeg;
        s.lines = {"No usable data in files... "};
        s.result = false;
        row("range shorter than a record", s);
        s = {};
        // A header alone stops the engine before the dialog, with the no-data line.
        s.input = Input::HeaderOnly;
        s.lines = {"No usable data in files... "};
        s.result = false;
        row("header without records", s);
        // The WAV driver gives the same line for the same input.
        s.driver = &ConversionEngine::convertEdfToWav;
        row("header without records, to WAV", s);
        s = {};
        s.accept = false;
        // The dialog is cancelled.
        s.lines = {"User aborted... "};
        s.result = false;
        row("options cancelled", s);
        // With a missing file, the line names the path exactly as typed.
        s.input = Input::Missing;
        s.lines = {"Problem with input file \"%I\""};
        row("input missing", s);

        // Generic input to WAV.
        s = {};
        s.driver = &ConversionEngine::convertEdfToWav;
        // The two WAV files are reported together in one line as _<1,2>.
        s.lines = {wavDone(g + "_<1,2>.wav"), kElapsed};
        s.files = {g + "_1.wav", g + "_2.wav"};
        // Three 8-s records at 256 frames a second give 6144 frames.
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
        // Only the second WAV exists. Cancel at its question stops before either WAV is written.
        s.existing = {g + "_2.wav"};
        s.answers = {false};
        s.questions = {{g + "_2.wav"}};
        s.files = {g + "_2.wav"};
        s.result = false;
        row("only the second WAV exists, Cancel", s);

        // Band-power input.
        s = {};
        s.input = Input::BandPower;
        s.driver = &ConversionEngine::convertBandPowerEdfToEdf;
        // A band-power input gives a single _EEG output.
        s.lines = {edfDone(g + "_EEG.edf"), kElapsed};
        s.files = {g + "_EEG.edf"};
        s.main = {g + "_EEG.edf", 3};
        row("band power to EDF+", s);
        // A start 8 s later keeps 2 of the 3 records.
        s.startShift = 8;
        s.lines = {edfDone(stem(8) + "_EEG.edf"), kElapsed};
        s.files = {stem(8) + "_EEG.edf"};
        s.main = {stem(8) + "_EEG.edf", 2};
        row("band power to EDF+, narrowed", s);
        // The range 8 s to 14 s is six seconds, less than one 8-s record.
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
        // One frame per second gives 3 × 8 = 24 frames.
        s.main = {g + "_EEG.wav", 24};
        row("band power to WAV", s);
        // 8 N + 1 entries (8 s .. 16 s) keep N + 1 levels.
        s.startShift = 8;
        s.endMs = 16000;
        s.lines = {wavDone(stem(8) + "_EEG.wav"), kElapsed};
        s.files = {stem(8) + "_EEG.wav"};
        // From 8 s to 16 s with both ends included gives 9 levels, one frame each.
        s.main = {stem(8) + "_EEG.wav", 9};
        row("band power to WAV, narrowed", s);
        s = {};
        s.input = Input::BandPowerTruncated;
        s.driver = &ConversionEngine::convertBandPowerEdfToEdf;
        // A cut band-power file brings the crash box, with no lines and no outputs.
        s.crashed = true;
        s.result = false;
        row("band power truncated, to EDF+", s);
        s.driver = &ConversionEngine::convertBandPowerEdfToWav;
        row("band power truncated, to WAV", s);
        s = {};
        s.input = Input::BandPowerCountZero;
        s.driver = &ConversionEngine::convertBandPowerEdfToEdf;
        // A file without records fails with this line, matched exactly.
        s.lines = {"error:the duration < 1 "};
        s.result = false;
        row("band power without records, to EDF+", s);
        s.driver = &ConversionEngine::convertBandPowerEdfToWav;
        row("band power without records, to WAV", s);

        // HRV input.
        s = {};
        s.input = Input::Hrv;
        s.driver = &ConversionEngine::convertHrvEdfToEdf;
        // An HRV input gives a single _ECG output.
        s.lines = {edfDone(g + "_ECG.edf"), kElapsed};
        s.files = {g + "_ECG.edf"};
        s.main = {g + "_ECG.edf", 4};
        row("HRV to EDF+", s);
        // 8 s .. 23.969 s: 512 entries; 23.938 s: 511.
        s.startShift = 8;
        // At 32 entries a second, 8 s to 23.969 s spans 15.969 × 32, about 511 intervals. That is
        // 512 entries, two records of 256.
        s.endMs = 23969;
        s.lines = {edfDone(stem(8) + "_ECG.edf"), kElapsed};
        s.files = {stem(8) + "_ECG.edf"};
        s.main = {stem(8) + "_ECG.edf", 2};
        row("HRV to EDF+, 512 entries", s);
        // Ending at 23.938 s gives 511 entries, so one whole record.
        s.endMs = 23938;
        s.main = {stem(8) + "_ECG.edf", 1};
        row("HRV to EDF+, 511 entries", s);
        // Ending at 15.938 s gives 255 entries, one short of a record.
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
        // Four records of 256 entries give one frame per entry at 32 a second.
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
        // A cut HRV file brings the crash box, as a cut band-power file does.
        s.crashed = true;
        s.result = false;
        row("HRV truncated, to EDF+", s);
        s.driver = &ConversionEngine::convertHrvEdfToWav;
        row("HRV truncated, to WAV", s);
        s = {};
        s.input = Input::HrvCountZero;
        s.driver = &ConversionEngine::convertHrvEdfToEdf;
        // The HRV EDF+ driver's text has a blank after the colon that the WAV driver's text below
        // lacks. Each row keeps its own driver's text as it is.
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
        // The input is written fresh for each row.
        const QString input = writeInput(inputPath(), s.input);
        QVERIFY(!input.isEmpty());
        // Earlier outputs hold "earlier", so the test can tell whether a file was replaced.
        for (const QString &name : s.existing) {
            QFile f(out(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        // Blanks and a tab around the path, which the padded rows expect the engine to accept.
        const QString typed = s.paddedInput ? QStringLiteral("  %1 \t").arg(input) : input;

        ScriptedConversionHost host;
        // These answer the overwrite questions in the order they are asked.
        host.overwriteAnswers = s.answers;
        QCOMPARE(convert(host, s.driver, typed, {answerFor(s, m_outDir)}), s.result);

        QStringList expected;
        for (QString line : s.lines)
            expected.append(line.replace("%D", m_out->path()).replace("%I", typed));
        QCOMPARE(host.log, expected);
        QStringList files = s.files;
        files.sort();
        // The directory must hold exactly the row's files and nothing more.
        QCOMPARE(filesIn(m_out->path()), files);
        QCOMPARE(host.crashedBoxes, s.crashed ? 1 : 0);
        // No dialog on an input without data.
        const bool dialog = !s.crashed && s.input != Input::Missing && s.input != Input::HeaderOnly
                            && s.input != Input::BandPowerCountZero && s.input != Input::HrvCountZero;
        // A crashed input, a missing file and inputs without records show no dialog; every other
        // row shows exactly one.
        QCOMPARE(host.optionsShown.size(), dialog ? 1 : 0);
        // Outputs asked about are those that existed; an answer Cancel leaves them alone.
        QList<QStringList> questions;
        // Question names become full paths in the output directory, which is how the host records
        // them.
        for (const QStringList &names : s.questions) {
            questions.append(QStringList());
            for (const QString &name : names)
                questions.last().append(out(name));
        }
        QCOMPARE(host.overwriteQuestions, questions);
        // The dialog must be shown in the driver's mode.
        if (dialog)
            QCOMPARE(host.optionsShown.first().mode, modeOf(s.driver));
        // After a failure, every earlier output that no line names must keep its old bytes.
        for (const QString &name : s.existing)
            if (!s.result && !s.lines.join(' ').contains(name))
                QCOMPARE(readAll(out(name)), QByteArray("earlier"));

        // Every file this run wrote is checked by its kind; earlier files left untouched are
        // skipped.
        for (const QString &name : filesIn(m_out->path())) {
            if (s.existing.contains(name) && readAll(out(name)) == "earlier")
                continue;
            const QString path = out(name);
            if (name.endsWith(".edf")) {
                // Each EDF+ output announces at least one record, and EDFlib reads it with the
                // same count.
                QVERIFY2(headerRecords(path) >= 1, qPrintable(name));
#ifdef TAMRELO_HAVE_EDFLIB
                const EdflibContents c = readWithEdflib(path);
                QVERIFY2(c.result == 0, qPrintable(name));
                QCOMPARE(c.records, headerRecords(path));
#endif
            } else if (name.endsWith("_1.wav")) {
                // A _1.wav file has one channel at 256 frames a second.
                QVERIFY(wavFrames(path, 256, 1) >= 0);
            } else if (name.endsWith("_2.wav")) {
                // A _2.wav file has 5 channels at 16 frames a second, one frame for every 16 of
                // its _1.wav.
                QCOMPARE(wavFrames(path, 16, 5), wavFrames(out(QString(name).replace("_2.wav", "_1.wav")), 256, 1) / 16);
            } else if (name.endsWith("_EEG.wav")) {
                // An _EEG.wav file has 10 channels at one frame a second; an _ECG.wav file has 5
                // channels at 32 a second.
                QVERIFY(wavFrames(path, 1, 10) >= 0);
            } else if (name.endsWith("_ECG.wav")) {
                QVERIFY(wavFrames(path, 32, 5) >= 0);
            }
        }
        if (s.main.name.isEmpty())
            return;
        const QString main = out(s.main.name);
        // A recording field too short to hold a date word gets one.
        if (s.input == Input::ShortRecording)
            QCOMPARE(recordingOf(main), padded("Startdate 05-JAN-2014 X X YRVKV007", 80));
        // The count means records for EDF+ and frames otherwise. Any WAV main output other than _1
        // and _EEG is checked as the ECG kind.
        if (s.main.name.endsWith(".edf"))
            QCOMPARE(headerRecords(main), s.main.count);
        else if (s.main.name.endsWith("_1.wav"))
            QCOMPARE(wavFrames(main, 256, 1), qint64(s.main.count));
        else if (s.main.name.endsWith("_EEG.wav"))
            QCOMPARE(wavFrames(main, 1, 10), qint64(s.main.count));
        else
            QCOMPARE(wavFrames(main, 32, 5), qint64(s.main.count));
    }

    // Our generic file converted again over its whole range, without the profile, into
    // another directory: the same bytes. With the start 8 s later: one record fewer, the
    // same data from the second record on, the tags but "DataStart".
    void genericRoundTrip()
    {
        // The first run converts the fixture with the profile off, so the output's patient field
        // comes from the input.
        QVERIFY(!writeGeneric(inputPath()).isEmpty());
        ScriptedConversionHost first;
        const auto noProfile = [](ConvertOptionsChoices &c) { c.useProfile = false; };
        QVERIFY(convert(first, &ConversionEngine::convertEdfToEdf, inputPath(), {into(noProfile)}));
        const QString a = out(stem() + ".edf");
        // The recording field and the 16 bytes of start date and time from byte 168 are kept.
        QCOMPARE(recordingOf(a), recordingOf(inputPath()));
        QCOMPARE(headerField(a, 168, 16), headerField(inputPath(), 168, 16));

        QTemporaryDir again;
        ScriptedConversionHost second;
        ScriptedConversionHost::OptionsAnswer toAgain;
        toAgain.edit = [&](ConvertOptionsChoices &c) {
            c.outDir = again.path() + "/";
            c.useProfile = false;
        };
        // Converting the first output again into another directory gives the same bytes, so
        // converting a converted file changes nothing.
        QVERIFY(convert(second, &ConversionEngine::convertEdfToEdf, a, {toAgain}));
        QCOMPARE(readAll(again.filePath(stem() + ".edf")), readAll(a));

        QTemporaryDir later;
        ScriptedConversionHost third;
        ScriptedConversionHost::OptionsAnswer toLater;
        toLater.edit = [&](ConvertOptionsChoices &c) {
            c.outDir = later.path() + "/";
            c.useProfile = false;
            c.start = c.start.addSecs(8);
        };
        QVERIFY(convert(third, &ConversionEngine::convertEdfToEdf, a, {toLater}));
        const QString c = later.filePath(stem(8) + ".edf");
        const QByteArray aBytes = readAll(a);
        const QByteArray cBytes = readAll(c);
        // A start 8 s later gives two records: the header plus two record sizes, and nothing more.
        QCOMPARE(headerRecords(c), 2);
        QCOMPARE(cBytes.size(), GenericHeaderBytes + 2 * GenericRecordBytes);
        // The header's start is written as dd.mm.yyhh.mm.ss, 8 s after 12:30:45.
        QCOMPARE(headerField(c, 168, 16), QByteArray("05.01.1412.30.53"));
        // Record k of the narrowed file matches record k + 1 of the whole file, apart from the
        // last 60 bytes of each record.
        for (int k = 0; k < 2; ++k)
            QCOMPARE(cBytes.mid(GenericHeaderBytes + k * GenericRecordBytes, GenericDataBytes),
                     aBytes.mid(GenericHeaderBytes + (k + 1) * GenericRecordBytes, GenericDataBytes));
        // "DataStart" (and the tag at 5 s) lie before the range.
        const TagList expected = oneTag(t0() + 12 * Second, kUtf8Label);
        const TagList tags = tagsOf(c);
        QCOMPARE(tags.labels, expected.labels);
        QCOMPARE(tags.times, expected.times);
#ifdef TAMRELO_HAVE_EDFLIB
        for (const QString &path : {a, c}) {
            const EdflibContents e = readWithEdflib(path);
            QCOMPARE(e.result, 0);
            // The last texts EDFlib reports are the tags read back, in the same order.
            QCOMPARE(e.texts.mid(e.texts.size() - tags.size()), QStringList(tags.labels.toList()));
        }
#endif
    }

    // A file of another writer whose data begin inside the start second ("+0.25"): every
    // EDF+ output keeps the data's true start (the header's second and the same record
    // onset) and the tags in their place against the samples, as EDFlib reads them.
    void dataBeginningInsideASecond_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<DataType>("dataType");
        QTest::addColumn<QString>("output");
        QTest::newRow("generic") << Input::Generic << &ConversionEngine::convertEdfToEdf << DataType::Generic
                                 << stem() + ".edf";
        QTest::newRow("generic, its EEG output") << Input::Generic << &ConversionEngine::convertEdfToEdf
                                                 << DataType::Eeg << stem() + "_EEG.edf";
        QTest::newRow("generic, its ECG output") << Input::Ecg << &ConversionEngine::convertEdfToEdf
                                                 << DataType::Ecg << stem() + "_ECG.edf";
        QTest::newRow("band power") << Input::BandPower << &ConversionEngine::convertBandPowerEdfToEdf
                                    << DataType::Generic << stem() + "_EEG.edf";
        QTest::newRow("HRV") << Input::Hrv << &ConversionEngine::convertHrvEdfToEdf << DataType::Generic
                             << stem() + "_ECG.edf";
    }
    void dataBeginningInsideASecond()
    {
        QFETCH(Input, input);
        QFETCH(Driver, driver);
        QFETCH(DataType, dataType);
        QFETCH(QString, output);
        // A quarter second is 1024 ticks.
        constexpr qint64 Offset = Second / 4;
        const qint64 first = t0() + Offset;
        TagList tags;
        // The tags sit at the data's first sample and 5.5 s after it.
        tags.times = {first, first + 11 * Second / 2};
        tags.labels = {QStringLiteral("first"), QStringLiteral("later")};
        QString path;
        if (input == Input::BandPower) {
            path = writeBandPower(inputPath(), 3, tags, Offset);
        } else if (input == Input::Hrv) {
            path = writeHrv(inputPath(), 4, tags, Offset);
        } else {
            GenericSlotData d = genericData(5, input == Input::Ecg ? Content::Ecg : Content::Ramp);
            // The generic samples are shifted by the same offset, and the writer is given the
            // offset too.
            for (qint64 &t : d.times)
                t += Offset;
            // The writer must report all 5 records.
            if (writeGenericEdfFile(inputPath(), d, startTime(), tags.times, tags.labels, false, Offset) == 5)
                path = inputPath();
        }
        QVERIFY(!path.isEmpty());
        ScriptedConversionHost host;
        // From the header's second on: the dialog of band-power and HRV files starts its
        // range at the next whole second, which would leave the first 0.75 s out.
        QVERIFY(convert(host, driver, path, {into([dataType](ConvertOptionsChoices &c) {
                            c.dataType = dataType;
                            // The range starts at the header's second.
                            c.start = startTime();
                        })}));
        const QString written = out(output);
        QVERIFY2(QFile::exists(written), qPrintable(host.log.join('\n')));
        // The output header keeps 12:30:45 and does not move to the next second.
        QCOMPARE(headerField(written, 168, 16), QByteArray("05.01.1412.30.45"));
        QCOMPARE(tagsOf(written).times, tags.times);
        QCOMPARE(tagsOf(written).labels, tags.labels);
#ifdef TAMRELO_HAVE_EDFLIB
        for (const QString &file : {path, written}) {
            const EdflibContents e = readWithEdflib(file);
            QCOMPARE(e.result, 0);
            QCOMPARE(e.startSecond, 45);
            // EDFlib counts subseconds and onsets in units of 100 ns. A quarter second is 2 500
            // 000, and 5.5 s is 55 000 000, counted from the start including its subsecond.
            QCOMPARE(e.startSubsecond, 2500000LL);
            QCOMPARE(e.texts, (QStringList{"first", "later"}));
            QCOMPARE(e.onsets, (QVector<long long>{0, 55000000}));
        }
#endif
    }

    // The same for a band-power file: the same levels, each written eight times a record.
    void bandPowerRoundTrip()
    {
        QVERIFY(!writeBandPower(inputPath()).isEmpty());
        ScriptedConversionHost host;
        const auto noProfile = [](ConvertOptionsChoices &c) { c.useProfile = false; };
        QVERIFY(convert(host, &ConversionEngine::convertBandPowerEdfToEdf, inputPath(), {into(noProfile)}));
        // A whole-range conversion without the profile reproduces the band-power input byte for
        // byte.
        QCOMPARE(readAll(out(stem() + "_EEG.edf")), readAll(inputPath()));

        QTemporaryDir later;
        ScriptedConversionHost::OptionsAnswer toLater;
        toLater.edit = [&](ConvertOptionsChoices &c) {
            c.outDir = later.path() + "/";
            c.useProfile = false;
            c.start = c.start.addSecs(8);
        };
        QVERIFY(convert(host, &ConversionEngine::convertBandPowerEdfToEdf, inputPath(), {toLater}));
        BandPowerSignalSet set;
        TagList tags;
        // A start 8 s later reads back as two records.
        QCOMPARE(readBack(later.filePath(stem(8) + "_EEG.edf"), &set, &tags), 2);
        for (int b = 0; b < PowerBandCount; ++b) {
            const QVector<qint16> &band = *set.band(b)[0];
            // Two records hold 128 entries per band: 8 per second, each level repeated 8 times.
            QCOMPARE(band.size(), 128);
            for (int i = 0; i < band.size(); ++i)
                QCOMPARE(band.at(i), bandLevel(b, 8 + i / 8));
        }
        // Band power to EDF+ drops the tag because it lies before the new start.
        QVERIFY(tags.isEmpty());  // the tag at 3 s lies before the range
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents e = readWithEdflib(later.filePath(stem(8) + "_EEG.edf"));
        QCOMPARE(e.result, 0);
        // EDFlib sees the same values: eight copies of band 3's level for second 8, then second
        // 9's level.
        QCOMPARE(e.digital.at(3).mid(0, 9), (QVector<int>(8, bandLevel(3, 8)) << bandLevel(3, 9)));
#endif
    }

    // Labels in UTF-8 come out as they went in, through two conversions, in every EDF+
    // output. Header text is printable ASCII (EDF+ allows nothing else, and EDFlib refuses
    // a header with other bytes): other characters of the patient field become "_" once,
    // and the second conversion keeps the field as the first wrote it.
    void textThroughTwoConversions()
    {
        QVERIFY(!writeGeneric(inputPath()).isEmpty());
        // Bytes 8..87 of the input are overwritten with a patient field that contains UTF-8 bytes.
        QVERIFY(overwriteAt(inputPath(), 8, padded(QStringLiteral("X M 01-JAN-1980 Jürgen_Müller").toUtf8(), 80)));
        const auto eeg = [](ConvertOptionsChoices &c) {
            c.useProfile = false;
            c.dataType = DataType::Eeg;
        };
        ScriptedConversionHost host;
        QVERIFY(convert(host, &ConversionEngine::convertEdfToEdf, inputPath(), {into(eeg)}));
        const QString a = out(stem() + ".edf");
        // Each ü is two UTF-8 bytes, and each byte becomes "_", so Jürgen becomes J__rgen.
        const QByteArray patient = padded("X M 01-JAN-1980 J__rgen_M__ller", 80);
        QCOMPARE(patientOf(a), patient);
        QCOMPARE(patientOf(out(stem() + "_EEG.edf")), patient);

        QTemporaryDir again;
        ScriptedConversionHost::OptionsAnswer toAgain;
        toAgain.edit = [&](ConvertOptionsChoices &c) {
            eeg(c);
            c.outDir = again.path() + "/";
        };
        // The second conversion of the first output keeps the field as the first wrote it.
        QVERIFY(convert(host, &ConversionEngine::convertEdfToEdf, a, {toAgain}));
        const QString b = again.filePath(stem() + ".edf");
        QCOMPARE(patientOf(b), patient);
        // All four EDF+ outputs of the two runs keep the UTF-8 label.
        for (const QString &path : {a, out(stem() + "_EEG.edf"), b, again.filePath(stem() + "_EEG.edf")}) {
            QVERIFY2(tagsOf(path).labels.contains(kUtf8Label), qPrintable(path));
#ifdef TAMRELO_HAVE_EDFLIB
            const EdflibContents e = readWithEdflib(path);
            QCOMPARE(e.result, 0);
            QVERIFY2(e.texts.contains(kUtf8Label), qPrintable(path));
            QCOMPARE(e.patientName, QStringLiteral("J  rgen M  ller"));  // EDFlib reads "_" as a blank
#endif
        }
        // A band-power file's labels too.
        QVERIFY(!writeBandPower(inputPath()).isEmpty());
        QTemporaryDir third;
        ScriptedConversionHost::OptionsAnswer toThird;
        // The profile stays on here; only the output directory changes.
        toThird.edit = [&](ConvertOptionsChoices &c) { c.outDir = third.path() + "/"; };
        QVERIFY(convert(host, &ConversionEngine::convertBandPowerEdfToEdf, inputPath(), {toThird}));
        QCOMPARE(tagsOf(third.filePath(stem() + "_EEG.edf")).labels, QVector<QString>{kUtf8Label});
    }

    // The patient field of every header of a call: the profile's, or the input's as read;
    // the recording field: the input's with the output start's date.
    void headerFields_data()
    {
        QTest::addColumn<QStringList>("profile");
        QTest::addColumn<bool>("useProfile");
        QTest::addColumn<QByteArray>("patient");
        QTest::newRow("profile") << QStringList{"Name\tAnn_Lee", "DOB\t02-MAR-1970", "Sex\tF"} << true
                                 << QByteArray("X F 02-MAR-1970 Ann_Lee");
        QTest::newRow("profile without keys") << QStringList{"Alpha\t9"} << true << QByteArray("X X X X");
        QTest::newRow("no settings file") << QStringList() << true << QByteArray("X X X X");
        // With the profile off, the input's patient field is used even though a profile exists.
        QTest::newRow("the input's") << QStringList{"Name\tAnn_Lee"} << false << QByteArray("X M 01-JAN-1980 Bob");
    }
    void headerFields()
    {
        QFETCH(QStringList, profile);
        QFETCH(bool, useProfile);
        QFETCH(QByteArray, patient);
        // An empty profile writes no settings file.
        if (!profile.isEmpty())
            QCOMPARE(writeConfigFile(profile), 0);
        // A start on 3 May whatever the language, and the input's patient field.
        const QDateTime may = QDateTime(QDate(2013, 5, 3), QTime(23, 59, 59));
        // Two ECG records, moved to start at 23:59:59 on 3 May.
        GenericSlotData data = genericData(2, Content::Ecg);
        for (qint64 &t : data.times)
            t += ticksFromDateTime(may) - t0();
        // This input has no tags, and the writer must report both records.
        QCOMPARE(writeGenericEdfFile(inputPath(), data, may, {}, {}), 2);
        QVERIFY(overwriteAt(inputPath(), 8, padded("X M 01-JAN-1980 Bob", 80)));
        // The default locale is German during the conversion, which tests the month written in the
        // header's date word against the locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ScriptedConversionHost host;
        const auto choose = [useProfile](ConvertOptionsChoices &c) {
            c.useProfile = useProfile;
            c.dataType = DataType::Ecg;
            c.start = c.start.addSecs(1);  // 4 May
        };
        const bool done = convert(host, &ConversionEngine::convertEdfToEdf, inputPath(), {into(choose)});
        // The locale is reset before QVERIFY, because a failing QVERIFY returns with the locale
        // still set.
        QLocale::setDefault(QLocale::c());
        QVERIFY(done);
        // The output start is the dialog's start plus 1 s, which is 4 May at 00:00:00.
        const QString name = QStringLiteral("E20130504_000000_42");
        for (const QString &file : {name + ".edf", name + "_ECG.edf"}) {
            QCOMPARE(patientOf(out(file)), padded(patient, 80));
            // The recording field carries the new start's date.
            QCOMPARE(recordingOf(out(file)), padded("Startdate 04-MAY-2013 X X UTC+02:00_YRVKV042", 80));
        }
    }

    // Tags before the first entry of the range are dropped from EDF+ outputs, a tag at it
    // stays (in the derived outputs too).
    void tagsAtTheFirstEntry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<QString>("output");
        QTest::newRow("generic") << 0 << Driver(&ConversionEngine::convertEdfToEdf) << QString(".edf");
        QTest::newRow("EEG of a generic file") << 0 << Driver(&ConversionEngine::convertEdfToEdf) << QString("_EEG.edf");
        QTest::newRow("band power") << 1 << Driver(&ConversionEngine::convertBandPowerEdfToEdf) << QString("_EEG.edf");
        QTest::newRow("HRV") << 2 << Driver(&ConversionEngine::convertHrvEdfToEdf) << QString("_ECG.edf");
    }
    void tagsAtTheFirstEntry()
    {
        QFETCH(int, kind);
        QFETCH(Driver, driver);
        QFETCH(QString, output);
        TagList tags;
        // The tags sit one tick before, exactly at, and one tick after the first sample.
        tags.times = {t0() - 1, t0(), t0() + 1};
        tags.labels = {"before", "at", "after"};
        const QString written = kind == 0   ? writeGeneric(inputPath(), 3, Content::Ramp, tags)
                                : kind == 1 ? writeBandPower(inputPath(), 3, tags)
                                            : writeHrv(inputPath(), 3, tags);
        QVERIFY(!written.isEmpty());
        // The input keeps all three tags, so any tag that disappears was dropped by the converter.
        QCOMPARE(tagsOf(inputPath()).times, tags.times);
        ScriptedConversionHost host;
        // The EEG type makes a generic input also write the _EEG output that its second row
        // checks.
        QVERIFY(convert(host, driver, inputPath(), {into([](ConvertOptionsChoices &c) { c.dataType = DataType::Eeg; })}));
        const TagList kept = tagsOf(out(stem() + output));
        QCOMPARE(kept.labels, (QVector<QString>{"at", "after"}));
        QCOMPARE(kept.times, (QVector<qint64>{t0(), t0() + 1}));
    }

    // The band centres chosen in the dialog are the ones the EEG output is computed with,
    // and they stay the engine's for its next conversion.
    void bandCentresOfTheDialog()
    {
        QVERIFY(!writeGeneric(inputPath(), 2, Content::Ecg).isEmpty());
        ScriptedConversionHost host;
        host.input = inputPath();
        // The band centres are typed into the dialog as text.
        host.optionsAnswers = {into([](ConvertOptionsChoices &c) {
            c.dataType = DataType::Eeg;
            c.alphaText = "10.3";
            c.sigmaText = "13";
        })};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertEdfToEdf());
        // A typed 10.3 is held as 10.5, and 13 stays 13.
        QCOMPARE(engine.alphaHz, 10.5f);
        QCOMPARE(engine.sigmaHz, 13.0f);
        GenericSignalSet main;
        TagList tags;
        QCOMPARE(readBack(out(stem() + ".edf"), &main, &tags), 2);
        BandLevelSeries expected;
        // The band powers are recomputed from the main output's first signal, with 13 and 10.5
        // passed in the order used here.
        computeBandPowers(*main.adc[0], expected.outputs(), 13.0f, 10.5f);
        const auto &levels = expected.levels;
        BandPowerSignalSet eeg;
        QCOMPARE(readBack(out(stem() + "_EEG.edf"), &eeg, &tags), 2);
        for (int b = 0; b < PowerBandCount; ++b) {
            QCOMPARE(eeg.band(b)[0]->size(), 128);
            for (int i = 0; i < 128; ++i)
                QCOMPARE(eeg.band(b)[0]->at(i), levels[size_t(b)].at(i / 8));
        }
        // Alpha and sigma give different levels, so the comparison above would notice if the two
        // centres were exchanged.
        QVERIFY(levels[size_t(PowerBand::Alpha)] != levels[size_t(PowerBand::Sigma)]);
    }

    // The ECG outputs: as many HRV records as the generic file, an RR line for every beat
    // after the first of the whole series, the HRV WAV's frames 32 a second up to the last beat.
    void ecgOutputs()
    {
        const int records = 5;
        QVERIFY(!writeGeneric(inputPath(), records, Content::Ecg).isEmpty());
        const SyntheticEcg ecg = makeSyntheticEcg(8 * records + 1, 7);
        // Only beats inside the records are counted: 2048 samples a record, which is 8 s at 256.
        int beats = 0;
        for (int b : ecg.beats)
            beats += b < records * 2048 ? 1 : 0;
        const auto ecgWithRr = [](ConvertOptionsChoices &c) {
            c.dataType = DataType::Ecg;
            c.rrFile = true;
        };
        ScriptedConversionHost host;
        QVERIFY(convert(host, &ConversionEngine::convertEdfToEdf, inputPath(), {into(ecgWithRr)}));
        QCOMPARE(headerRecords(out(stem() + "_ECG.edf")), records);
        // The RR text is split on newlines; a final newline leaves an empty last piece, which the
        // size check allows for.
        const QList<QByteArray> lines = readAll(out(stem() + "_RR.txt")).split('\n');
        // There is one line for each beat after the first, with one beat of slack either way.
        QVERIFY2(qAbs(lines.size() - 1 - (beats - 1)) <= 1, qPrintable(QString::number(lines.size())));
        const QList<QByteArray> first = lines.first().split(' ');
        // Each line holds two fields separated by a blank.
        QCOMPARE(first.size(), 2);
        QVERIFY(first.at(1).toDouble() > 0.7 && first.at(1).toDouble() < 1.05);  // 60 .. 80 bpm

        QTemporaryDir wav;
        ScriptedConversionHost::OptionsAnswer toWav;
        toWav.edit = [&](ConvertOptionsChoices &c) {
            ecgWithRr(c);
            c.outDir = wav.path() + "/";
        };
        // The same choices are converted to WAV, into another directory.
        QVERIFY(convert(host, &ConversionEngine::convertEdfToWav, inputPath(), {toWav}));
        const qint64 frames = wavFrames(wav.filePath(stem() + "_ECG.wav"), 32, 5);
        // The HRV WAV ends near the last beat: more than 38 s and at most 40 s of 5 records, at 32
        // frames a second.
        QVERIFY(frames > 32 * (8 * records - 2) && frames <= 32 * 8 * records);
        // Both drivers write the same RR text.
        QCOMPARE(readAll(wav.filePath(stem() + "_RR.txt")), readAll(out(stem() + "_RR.txt")));
    }

    // Converting into the input's own directory with its own name: the question says that
    // the output is the input. OK replaces it with the conversion of what was read, Cancel
    // leaves it alone.
    void outputReplacesTheInput_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("generic, OK") << true << Driver(&ConversionEngine::convertEdfToEdf) << QString(".edf");
        QTest::newRow("generic, Cancel") << false << Driver(&ConversionEngine::convertEdfToEdf) << QString(".edf");
        QTest::newRow("band power, OK") << true << Driver(&ConversionEngine::convertBandPowerEdfToEdf)
                                        << QString("_EEG.edf");
    }
    void outputReplacesTheInput()
    {
        QFETCH(bool, ok);
        QFETCH(Driver, driver);
        QFETCH(QString, suffix);
        // The input is placed in the output directory under the name the conversion will give its
        // output.
        const QString input = out(stem() + suffix);
        QVERIFY(!(suffix == ".edf" ? writeGeneric(input) : writeBandPower(input)).isEmpty());
        const QByteArray before = readAll(input);
        // What the conversion makes of it elsewhere.
        QTemporaryDir elsewhere;
        ScriptedConversionHost reference;
        ScriptedConversionHost::OptionsAnswer toElsewhere;
        toElsewhere.edit = [&](ConvertOptionsChoices &c) { c.outDir = elsewhere.path() + "/"; };
        // A reference conversion into another directory. It asks nothing, as the last check
        // confirms.
        QVERIFY(convert(reference, driver, input, {toElsewhere}));

        ScriptedConversionHost host;
        host.overwriteAnswers = {ok};
        // Converting into the output directory asks one question, and the host records it as
        // replacing the input.
        QCOMPARE(convert(host, driver, input, {into()}), ok);
        QCOMPARE(host.overwriteQuestions, QList<QStringList>{{input}});
        QCOMPARE(host.overwriteReplacesInput, QList<bool>{true});
        // OK leaves the reference's bytes; Cancel leaves the input untouched.
        QCOMPARE(readAll(input), ok ? readAll(elsewhere.filePath(stem() + suffix)) : before);
        QCOMPARE(reference.overwriteReplacesInput, QList<bool>());
    }

    // An output that cannot take its bytes (a full disk): the sensor's problem line and the
    // system's reason, and no finish line; a derived output that cannot: its own line and
    // the reason, and the conversion ends.
    void outputsThatFail_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<DataType>("dataType");
        QTest::addColumn<QString>("full");  // the output that stands on a full disk
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("result");
        const QString g = stem();
        // This is the main output's problem line, which includes the sensor number.
        const QString problem = "PDN#42: Problem with output files";
        const QString metadataProblem = "Problem with creating metadata output file %D/";
        // The system's reason follows, in a line of its own.
        const auto full = [](const QString &name) { return "%D/" + name + ": No space left on device"; };
        QTest::newRow("generic EDF+") << Input::Generic << Driver(&ConversionEngine::convertEdfToEdf) << DataType::Eeg
                                      << g + ".edf" << QStringList{problem, full(g + ".edf")} << false;
        QTest::newRow("first WAV") << Input::Generic << Driver(&ConversionEngine::convertEdfToWav) << DataType::Eeg
                                   << g + "_1.wav" << QStringList{problem, full(g + "_1.wav")} << false;
        QTest::newRow("second WAV") << Input::Generic << Driver(&ConversionEngine::convertEdfToWav)
                                    << DataType::Generic << g + "_2.wav"
                                    << QStringList{problem, full(g + "_2.wav")} << false;
        QTest::newRow("band power EDF+") << Input::BandPower << Driver(&ConversionEngine::convertBandPowerEdfToEdf)
                                         << DataType::Generic << g + "_EEG.edf"
                                         << QStringList{problem, full(g + "_EEG.edf")} << false;
        QTest::newRow("band power WAV") << Input::BandPower << Driver(&ConversionEngine::convertBandPowerEdfToWav)
                                        << DataType::Generic << g + "_EEG.wav"
                                        << QStringList{problem, full(g + "_EEG.wav")} << false;
        QTest::newRow("HRV EDF+") << Input::Hrv << Driver(&ConversionEngine::convertHrvEdfToEdf) << DataType::Generic
                                  << g + "_ECG.edf" << QStringList{problem, full(g + "_ECG.edf")} << false;
        QTest::newRow("HRV WAV") << Input::Hrv << Driver(&ConversionEngine::convertHrvEdfToWav) << DataType::Generic
                                 << g + "_ECG.wav" << QStringList{problem, full(g + "_ECG.wav")} << false;
        // When a derived output fails, the log has the main output's line, a line naming the
        // derived file, the reason, and the finish line, and the driver still returns true.
        QTest::newRow("derived EEG") << Input::Generic << Driver(&ConversionEngine::convertEdfToEdf) << DataType::Eeg
                                     << g + "_EEG.edf"
                                     << QStringList{edfDone(g + ".edf"), metadataProblem + g + "_EEG.edf",
                                                    full(g + "_EEG.edf"), kElapsed}
                                     << true;
        QTest::newRow("derived ECG WAV") << Input::Ecg << Driver(&ConversionEngine::convertEdfToWav) << DataType::Ecg
                                         << g + "_ECG.wav"
                                         << QStringList{wavDone(g + "_<1,2>.wav"), metadataProblem + g + "_ECG.wav",
                                                        full(g + "_ECG.wav"), kElapsed}
                                         << true;
    }
    void outputsThatFail()
    {
        QFETCH(Input, input);
        QFETCH(Driver, driver);
        QFETCH(DataType, dataType);
        QFETCH(QString, full);
        QFETCH(QStringList, lines);
        QFETCH(bool, result);
        // The test needs the full-disk device, so it skips on systems that lack it.
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        QVERIFY(!writeInput(inputPath(), input).isEmpty());
        // The output's name is a link to /dev/full. The file exists, so one question is asked, and
        // every write to it fails with no space left.
        QVERIFY(QFile::link("/dev/full", out(full)));
        ScriptedConversionHost host;
        QCOMPARE(convert(host, driver, inputPath(), {into([dataType](ConvertOptionsChoices &c) {
                             c.dataType = dataType;
                         })}),
                 result);
        for (QString &line : lines)
            line.replace("%D", m_out->path());
        QCOMPARE(host.log, lines);
        // The only question is the one about the linked output.
        QCOMPARE(host.overwriteQuestions, QList<QStringList>{{out(full)}});
    }

    // A disk that fills up half-way: the header announces the records the file holds
    // whole, and the conversion says that it failed.
    void diskFullHalfWay_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("headerBytes");
        QTest::addColumn<int>("recordBytes");
        QTest::newRow("generic") << Input::Generic << Driver(&ConversionEngine::convertEdfToEdf) << QString(".edf")
                                 << GenericHeaderBytes << GenericRecordBytes;
        QTest::newRow("band power") << Input::BandPower << Driver(&ConversionEngine::convertBandPowerEdfToEdf)
                                    << QString("_EEG.edf") << BandPowerHeaderBytes << BandPowerRecordBytes;
        QTest::newRow("HRV") << Input::Hrv << Driver(&ConversionEngine::convertHrvEdfToEdf) << QString("_ECG.edf")
                             << HrvHeaderBytes << HrvRecordBytes;
    }
    void diskFullHalfWay()
    {
        QFETCH(Input, input);
        QFETCH(Driver, driver);
        QFETCH(QString, suffix);
        QFETCH(int, headerBytes);
        QFETCH(int, recordBytes);
        QVERIFY(!writeInput(inputPath(), input).isEmpty());
        ScriptedConversionHost host;
        bool done = true;
        {
            // The file-size limit is the header plus 1.5 records, so the second record cannot be
            // written whole. Worked for generic: 2048 + 4668 + 2334 = 9050 bytes.
            const FileSizeLimit limit(rlim_t(headerBytes + recordBytes + recordBytes / 2));
            QVERIFY(limit.isSet());
            // The braces end the limit's scope before the checks run.
            done = convert(host, driver, inputPath(), {into()});
        }
        QVERIFY(!done);
        const QString path = out(stem() + suffix);
        QCOMPARE(host.log, (QStringList{"PDN#42: Problem with output files", path + ": File too large"}));
        // The header announces 1 record, and the file ends right after header plus one record.
        QCOMPARE(headerRecords(path), 1);
        QCOMPARE(QFileInfo(path).size(), qint64(headerBytes + recordBytes));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents e = readWithEdflib(path);
        QCOMPARE(e.result, 0);
        QCOMPARE(e.records, 1LL);
#endif
    }

    // A disk that fills up while the output replaces an older file of its name (OK to the
    // question): the file is the old one as it was or the new one whole, no temporary
    // stays beside it, and the log says what it says without the old file.
    void diskFullKeepsTheFileItReplaces_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<QString>("quota");
        // This table lists the six drivers with their inputs, and each is paired with three quotas
        // below.
        const struct {
            const char *name;
            Input input;
            Driver driver;
        } drivers[] = {
            {"generic EDF+", Input::Generic, &ConversionEngine::convertEdfToEdf},
            {"generic WAV", Input::Generic, &ConversionEngine::convertEdfToWav},
            {"band-power EDF+", Input::BandPower, &ConversionEngine::convertBandPowerEdfToEdf},
            {"band-power WAV", Input::BandPower, &ConversionEngine::convertBandPowerEdfToWav},
            {"HRV EDF+", Input::Hrv, &ConversionEngine::convertHrvEdfToEdf},
            {"HRV WAV", Input::Hrv, &ConversionEngine::convertHrvEdfToWav},
        };
        for (const auto &d : drivers) {
            // Each quota text is turned into bytes by quotaBytes from the reference outputs.
            for (const char *quota : {"0 B", "8 KB", "half the largest file"})
                QTest::addRow("%s, %s", d.name, quota) << d.input << d.driver << QString::fromLatin1(quota);
        }
    }
    void diskFullKeepsTheFileItReplaces()
    {
        QFETCH(Input, input);
        QFETCH(Driver, driver);
        QFETCH(QString, quota);
        QVERIFY(!writeInput(inputPath(), input).isEmpty());
        // Runs the driver into `folder` under a file-size limit, and gives false when the limit
        // cannot be set.
        const auto run = [&](const QString &folder, rlim_t bytes, ScriptedConversionHost &host) {
            const FileSizeLimit limit(bytes);
            return limit.isSet()
                   && convert(host, driver, inputPath(), {into([folder](ConvertOptionsChoices &c) {
                                  c.outDir = folder + "/";
                              })});
        };
        QVERIFY(QDir().mkpath(out("whole")) && QDir().mkpath(out("new")) && QDir().mkpath(out("old")));
        ScriptedConversionHost reference;
        // The reference run, with no limit, produces every output whole.
        QVERIFY(run(out("whole"), RLIM_INFINITY, reference));
        const QMap<QString, QByteArray> whole = filesOf(out("whole"));
        QVERIFY(!whole.isEmpty());
        const qsizetype largest = largestSize(whole);
        const rlim_t bytes = rlim_t(quotaBytes(quota, whole));
        // The "old" directory gets an older file under every output name, so the limited run there
        // must replace each one.
        QVERIFY(writeOlderFiles(out("old"), whole.keys()));

        ScriptedConversionHost fresh, replacing;
        // The same limit is applied in an empty directory and in the directory of older files, and
        // both runs must end the same way.
        const bool freshDone = run(out("new"), bytes, fresh);
        QCOMPARE(run(out("old"), bytes, replacing), freshDone);
        // The logs must match once the directory names are swapped.
        QCOMPARE(QStringList(replacing.log).replaceInStrings(out("old"), out("new")), fresh.log);
        // A band-power file fits in 8 KB.
        QCOMPARE(fresh.log.first() == "PDN#42: Problem with output files", largest > qsizetype(bytes));
        // The replacing run must have been asked about at least one older file.
        QVERIFY(!replacing.overwriteQuestions.isEmpty());

        // compareKeptOrWhole gets the reference outputs, both directories and the limit in bytes.
        compareKeptOrWhole(whole, filesOf(out("old")), filesOf(out("new")), qsizetype(bytes));
    }

    // The elapsed line counts the writing of every output, never the time in the dialog.
    void elapsedTime_data()
    {
        QTest::addColumn<DataType>("dataType");
        QTest::addColumn<QString>("line");
        QTest::newRow("one output written in 0.9 s") << DataType::Generic << ">> Conversion Finished in 0 seconds";
        QTest::newRow("two outputs written in 1.8 s") << DataType::Eeg << ">> Conversion Finished in 1 seconds";
    }
    void elapsedTime()
    {
        QFETCH(DataType, dataType);
        QFETCH(QString, line);
        QVERIFY(!writeGeneric(inputPath()).isEmpty());
        // The test keeps its own clock in milliseconds, advanced by the progress factory and by
        // the dialog.
        qint64 clockMs = QDateTime(QDate(2020, 6, 1), QTime(10, 0)).toMSecsSinceEpoch();
        Clock::setNowSource([&clockMs] { return QDateTime::fromMSecsSinceEpoch(clockMs); });
        // Every progress the engine creates adds 900 ms.
        Progress::setFactory([&clockMs](const Progress::Spec &spec) {
            return std::make_unique<SlowProgress>(spec, &clockMs, 900);
        });
        ScriptedConversionHost host;
        const bool done = convert(host, &ConversionEngine::convertEdfToEdf, inputPath(),
                                  {into([&clockMs, dataType](ConvertOptionsChoices &c) {
                                      c.dataType = dataType;
                                      clockMs += 100000;  // a long look at the dialog
                                  })});
        // The default progress is restored before the checks, whose failure would return early.
        Progress::setFactory(nullptr);
        QVERIFY(done);
        // 0.9 s truncates to 0 seconds and 1.8 s to 1; the 100 s spent in the dialog are not
        // counted.
        QCOMPARE(host.log.last(), line);
    }
};

// The test runs with a core application object only and shows no windows.
QTEST_GUILESS_MAIN(TestEdfConversion)
#include "tst_edfconversion.moc"
