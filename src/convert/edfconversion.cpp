// The drivers with EDF+ input: the program's own generic, band-power and HRV files,
// converted again over a chosen range, to EDF+ (with tags and header fields) or to WAV.
// One procedure serves all six; the input kind decides the signal set with its reader
// and checks, and how the outputs are written.
#include "convert/conversionengine.h"

#include "convert/derivedoutputs.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/edfwriter.h"
#include "files/inputtype.h"
#include "files/wavfile.h"
#include "signal/hrv.h"

#include <QDataStream>
#include <QFile>

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>

namespace {

// Said when a band-power or HRV file holds no record; the HRV file's EDF+ conversion
// says it with a blank after the colon.
const char kDurationLine[] = "error:the duration < 1 ";
const char kHrvEdfDurationLine[] = "error: the duration < 1 ";

constexpr int kPacketsPerRecord = 32;
constexpr int kAdcPerRecord = 2048;
constexpr int kZPerRecord = 128;
constexpr int kSecondsPerRecord = Edf::RecordSeconds;
// Band-power files store every one-second level eight times.
constexpr int kBandEntriesPerSecond = 8;

constexpr quint32 kAdcWavRate = 256;
constexpr quint32 kMotionWavRate = 16;
constexpr quint16 kMotionWavChannels = 5;
constexpr quint32 kBandPowerWavRate = 1;
constexpr quint32 kHrvWavRate = 32;
constexpr quint16 kHrvWavChannels = 5;

bool writesWav(ConvertMode mode)
{
    return mode == ConvertMode::EdfToWav || mode == ConvertMode::BandPowerEdfToWav
           || mode == ConvertMode::HrvEdfToWav;
}

int readSlot(QDataStream &stream, const EdfHeader &header, GenericSignalSet &set, TagList &tags)
{
    return readGenericEdfData(stream, header.start, header.samplesPerRecord, &set, &tags);
}

int readSlot(QDataStream &stream, const EdfHeader &header, BandPowerSignalSet &set, TagList &tags)
{
    return readBandPowerEdfData(stream, header.start, header.samplesPerRecord, &set, &tags);
}

int readSlot(QDataStream &stream, const EdfHeader &header, HrvSignalSet &set, TagList &tags)
{
    return readHrvEdfData(stream, header.start, header.samplesPerRecord, &set, &tags);
}

// Tags before the first entry lie before the file's start: no onset can place them.
void dropTagsBefore(qint64 firstTicks, TagList &tags)
{
    qsizetype n = 0;
    while (n < tags.times.size() && tags.times.at(n) < firstTicks)
        ++n;
    tags.times.remove(0, n);
    tags.labels.remove(0, n);
}

// The records a generic slot fills completely.
int wholeGenericRecords(const GenericSignalSet &set)
{
    const qsizetype byPackets = set.times[0]->size() / kPacketsPerRecord;
    const qsizetype byAdc = set.adc[0]->size() / kAdcPerRecord;
    const qsizetype byZ = set.accelZ[0]->size() / kZPerRecord;
    return int(qMin(byPackets, qMin(byAdc, byZ)));
}

// The first of every eight entries, counted from the first entry of the range.
void keepOneValueASecond(QVector<qint16> &series)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < series.size(); i += kBandEntriesPerSecond)
        series[kept++] = series.at(i);
    series.resize(kept);
}

// One WAV file that is open: its header, its frames, and after a failure a header that
// names only the frames the file holds. It is closed with the others of its question.
void writeWavFile(OutputFile &file, quint32 rate, quint16 channels, qsizetype frames,
                  const std::function<int(QDataStream &)> &writeFrames)
{
    const bool written = writeWavHeader(file.stream(), rate, channels, quint32(frames)) == 0
                         && writeFrames(file.stream()) == 0;
    if (!written)
        file.setFailed();
    file.finishWav(rate, channels);
}

} // namespace

// One driver call: read, check, ask for the options, then write the outputs of the
// input's kind and report.
class EdfInputConversion {
public:
    EdfInputConversion(ConversionEngine &engine, ConvertMode mode) : m_engine(engine), m_mode(mode) {}

    template <typename Set>
    bool run();

private:
    bool holdsData(int headerRecords, int recordsRead, qsizetype entries);
    StepResult writeOutputs(GenericSignalSet &set);
    StepResult writeOutputs(BandPowerSignalSet &set);
    StepResult writeOutputs(HrvSignalSet &set);
    // The main EDF+ output: `announced` records in the first header (-1 while the count is
    // open), `records` expected of the record writer.
    StepResult writeEdfOutput(const QString &path, EdfFileKind kind, int announced, int records,
                              const std::function<int(QDataStream &, TagList &)> &writeRecords);
    void log(const QString &line) { m_engine.log(line); }
    void logNoUsableData() { log(QString::fromLatin1(ConvertText::NoUsableData)); }
    QString problemLine() const { return QString::fromLatin1(ConvertText::OutputProblem).arg(m_pdn); }
    QString finishedLine(const char *line, const QString &path) const
    {
        return QString::fromLatin1(line).arg(m_pdn).arg(path);
    }
    // Closes the main outputs (one question's) and says whether they were saved.
    StepResult closeOutputs(std::initializer_list<OutputFile *> files, const char *finished, const QString &named)
    {
        return m_engine.closeOutputs(files, finishedLine(finished, named), problemLine(), true);
    }

    ConversionEngine &m_engine;
    const ConvertMode m_mode;
    ConvertOptions m_options;
    int m_pdn = 255;
    EdfHeader m_header;
    // Known after the options dialog. The headers carry the whole second of the first
    // entry (the origin of tag onsets); the records begin m_recordOffset ticks after it.
    qint64 m_firstTicks = 0;
    qint64 m_origin = 0;
    qint64 m_recordOffset = 0;
    OutputStart m_start;
    QString m_patient;
    std::unique_ptr<OutputNames> m_names;
};

template <typename Set>
bool EdfInputConversion::run()
{
    Set set;
    int recordsRead = -1;
    {
        QFile input(m_engine.trimmedInputPath());
        if (!input.open(QIODevice::ReadOnly)) {
            log(QString::fromLatin1(InputTypeText::OpenProblem).arg(m_engine.host().inputPath()));
            return false;
        }
        QDataStream stream(&input);
        stream.setByteOrder(QDataStream::LittleEndian);
        // A header that does not read leaves no start, and the reader refuses the records.
        readEdfHeader(stream, &m_header);
        set.allocateSlot(0);
        recordsRead = readSlot(stream, m_header, set, m_options.tags);
    }
    if (recordsRead == kEdfNotEnoughMemory) {
        log(QString::fromLatin1(ConvertText::NotEnoughMemory).arg(m_engine.host().inputPath()));
        return false;
    }
    m_pdn = pdnFromRecordingField(m_header.recording);
    m_options.slotPdn[0] = quint8(qMin(m_pdn, 255));
    if (!holdsData(m_header.recordCount, recordsRead, set.times[0]->size()))
        return false;

    if (!m_engine.host().runOptions(m_options.bind(m_mode, &m_engine.alphaHz, &m_engine.sigmaHz, &set))) {
        log(QString::fromLatin1(ConvertText::UserAborted));
        return false;
    }
    // The range could not be applied for want of memory: the series are not whole.
    if (m_options.notEnoughMemory) {
        log(QString::fromLatin1(ConvertText::NotEnoughMemory).arg(m_engine.host().inputPath()));
        return false;
    }
    // The range keeps an entry of a slot that had any; a slot without one has no start.
    if (!set.hasSlot(0) || set.times[0]->isEmpty()) {
        logNoUsableData();
        return false;
    }
    m_firstTicks = set.times[0]->first();
    if (!writesWav(m_mode))
        dropTagsBefore(m_firstTicks, m_options.tags);

    const QDateTime started = m_engine.host().now();
    m_start = outputStartAt(m_firstTicks);
    m_origin = m_start.secondTicks;
    m_recordOffset = m_firstTicks - m_origin;
    m_names = std::make_unique<OutputNames>(m_options.outDir, m_start.nameStamp, m_pdn);
    // The header writers put the output start's date into the recording field and keep
    // the rest of it, the sensor's token included.
    m_patient = m_options.useProfile ? edfProfilePatientField() : m_header.patient;
    // Memory the outputs cannot have (what they compute, their buffers) ends the
    // conversion: the outputs not finished go with their temporaries. The line is made
    // once that memory, and the series', has gone back.
    try {
        if (writeOutputs(set) != StepResult::Done)
            return false;
    } catch (const std::bad_alloc &) {
        freeAllChannelVectors(set);
        try {
            m_engine.logSensorOutOfMemory(m_pdn);
        } catch (const std::bad_alloc &) {
        }
        return false;
    }
    log(m_engine.conversionFinishedLine(started));
    return true;
}

bool EdfInputConversion::holdsData(int headerRecords, int recordsRead, qsizetype entries)
{
    if (m_mode == ConvertMode::EdfToEdf || m_mode == ConvertMode::EdfToWav) {
        // A layout the reader refuses, or a header without a whole record.
        if (recordsRead > 0 && entries > 0)
            return true;
        logNoUsableData();
        return false;
    }
    if (recordsRead != headerRecords) {
        m_engine.host().showFileCrashed();
        return false;
    }
    if (headerRecords < 1) {
        log(QString::fromLatin1(m_mode == ConvertMode::HrvEdfToEdf ? kHrvEdfDurationLine : kDurationLine));
        return false;
    }
    return true;
}

StepResult EdfInputConversion::writeEdfOutput(const QString &path, EdfFileKind kind, int announced, int records,
                                              const std::function<int(QDataStream &, TagList &)> &writeRecords)
{
    // A file without a record is no EDF+ file a reader opens.
    if (records < 1) {
        logNoUsableData();
        return StepResult::Failed;
    }
    OutputFile file(path);
    const StepResult opened = m_engine.prepareOutputs({&file}, problemLine());
    if (opened != StepResult::Done)
        return opened;
    const QString &recording = m_header.recording;
    bool written = writeEdfHeader(file.stream(), kind, m_patient, recording, m_start.start, announced) == 0;
    if (written) {
        TagList tags = m_options.tags;
        const int count = writeRecords(file.stream(), tags);
        const int held = file.finishEdf(kind, m_patient, recording, m_start.start, announced, count);
        written = count == records && held == records;
    }
    if (!written)
        file.setFailed();
    return closeOutputs({&file}, ConvertText::EdfFinished, path);
}

StepResult EdfInputConversion::writeOutputs(GenericSignalSet &set)
{
    const QVector<qint16> &adc = *set.adc[0];
    const QVector<qint16> &temperature = *set.temperature[0];
    const QVector<qint16> &accelX = *set.accelX[0];
    const QVector<qint16> &accelY = *set.accelY[0];
    const QVector<qint16> &accelZ = *set.accelZ[0];
    const QVector<qint16> &activity = *set.activity[0];
    DerivedOutputSource derived;
    derived.dataType = m_options.dataType;
    derived.adc = &adc;
    derived.rrFile = m_options.rrFile;

    if (m_mode == ConvertMode::EdfToWav) {
        OutputFile adcFile(m_names->adcWav());
        OutputFile motionFile(m_names->motionWav());
        const StepResult opened = m_engine.prepareOutputs({&adcFile, &motionFile}, problemLine());
        if (opened != StepResult::Done)
            return opened;
        writeWavFile(adcFile, kAdcWavRate, 1, adc.size(), [&](QDataStream &s) { return writeAdcWav(s, adc); });
        writeWavFile(motionFile, kMotionWavRate, kMotionWavChannels, accelZ.size(), [&](QDataStream &s) {
            return writeMotionWav(s, temperature, accelX, accelY, accelZ, activity);
        });
        if (closeOutputs({&adcFile, &motionFile}, ConvertText::WavFinished, m_names->wavPair()) != StepResult::Done)
            return StepResult::Failed;
        return m_engine.writeDerivedWav(*m_names, derived) == StepResult::Cancelled ? StepResult::Cancelled
                                                                                      : StepResult::Done;
    }

    const int records = wholeGenericRecords(set);
    const StepResult main = writeEdfOutput(
        m_names->edf(), EdfFileKind::Generic, -1, records, [&](QDataStream &s, TagList &tags) {
            return writeGenericEdfRecords(s, adc, temperature, accelX, accelY, accelZ, activity, 0, m_origin,
                                          *set.times[0], &tags.times, &tags.labels, &m_engine.host(),
                                          m_recordOffset);
        });
    if (main != StepResult::Done)
        return main;
    derived.patient = m_patient;
    derived.recording = m_header.recording;
    derived.start = m_start.start;
    derived.records = records;
    derived.startTicks = m_origin;
    derived.recordOffsetTicks = m_recordOffset;
    derived.tags = &m_options.tags;
    // A derived output that fails is said in the log; the conversion still comes to its end.
    return m_engine.writeDerivedEdf(*m_names, derived) == StepResult::Cancelled ? StepResult::Cancelled
                                                                                  : StepResult::Done;
}

StepResult EdfInputConversion::writeOutputs(BandPowerSignalSet &set)
{
    BandLevelInputs levels;
    for (int b = 0; b < PowerBandCount; ++b) {
        keepOneValueASecond(*set.band(b)[0]);
        levels[size_t(b)] = set.band(b)[0].get();
    }
    const qsizetype seconds = set.band(0)[0]->size();

    if (m_mode == ConvertMode::BandPowerEdfToWav) {
        OutputFile file(m_names->bandPowerWav());
        const StepResult opened = m_engine.prepareOutputs({&file}, problemLine());
        if (opened != StepResult::Done)
            return opened;
        writeWavFile(file, kBandPowerWavRate, PowerBandCount, seconds,
                     [&](QDataStream &s) { return writeBandPowerWav(s, levels, int(seconds)); });
        return closeOutputs({&file}, ConvertText::WavFinished, m_names->bandPowerWav());
    }

    const int records = int(seconds / kSecondsPerRecord);
    return writeEdfOutput(m_names->bandPowerEdf(), EdfFileKind::BandPower, records, records,
                          [&](QDataStream &s, TagList &tags) {
                              return writeBandPowerEdfRecords(s, levels, records, m_origin, &tags.times,
                                                              &tags.labels, &m_engine.host(), m_recordOffset);
                          });
}

StepResult EdfInputConversion::writeOutputs(HrvSignalSet &set)
{
    const QVector<qint16> &rr = *set.rr[0];
    const QVector<qint16> &rPeak = *set.rPeak[0];
    const QVector<qint16> &sdnn = *set.sdnn[0];
    const QVector<qint16> &hfPower = *set.hfPower[0];
    const QVector<qint16> &lhRatio = *set.lhRatio[0];

    if (m_mode == ConvertMode::HrvEdfToWav) {
        OutputFile file(m_names->hrvWav());
        const StepResult opened = m_engine.prepareOutputs({&file}, problemLine());
        if (opened != StepResult::Done)
            return opened;
        writeWavFile(file, kHrvWavRate, kHrvWavChannels, rr.size(), [&](QDataStream &s) {
            return writeHrvWavSamples(s, rr, rPeak, sdnn, hfPower, lhRatio);
        });
        return closeOutputs({&file}, ConvertText::WavFinished, m_names->hrvWav());
    }

    const int records = int(rr.size() / HrvEntriesPerRecord);
    return writeEdfOutput(m_names->hrvEdf(), EdfFileKind::Hrv, records, records, [&](QDataStream &s, TagList &tags) {
        return writeHrvEdfRecords(s, rr, rPeak, sdnn, hfPower, lhRatio, records, m_origin, &tags.times,
                                  &tags.labels, &m_engine.host(), m_recordOffset);
    });
}

bool ConversionEngine::convertEdfToEdf()
{
    return EdfInputConversion(*this, ConvertMode::EdfToEdf).run<GenericSignalSet>();
}

bool ConversionEngine::convertEdfToWav()
{
    return EdfInputConversion(*this, ConvertMode::EdfToWav).run<GenericSignalSet>();
}

bool ConversionEngine::convertBandPowerEdfToEdf()
{
    return EdfInputConversion(*this, ConvertMode::BandPowerEdfToEdf).run<BandPowerSignalSet>();
}

bool ConversionEngine::convertBandPowerEdfToWav()
{
    return EdfInputConversion(*this, ConvertMode::BandPowerEdfToWav).run<BandPowerSignalSet>();
}

bool ConversionEngine::convertHrvEdfToEdf()
{
    return EdfInputConversion(*this, ConvertMode::HrvEdfToEdf).run<HrvSignalSet>();
}

bool ConversionEngine::convertHrvEdfToWav()
{
    return EdfInputConversion(*this, ConvertMode::HrvEdfToWav).run<HrvSignalSet>();
}
