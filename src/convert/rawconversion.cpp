// The raw-input drivers: a raw file ".yrv" of up to eight sensors to EDF+ or WAV files,
// one set of outputs per sensor.
#include "convert/conversionengine.h"

#include "device/devicetime.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "files/inputtype.h"
#include "files/rawfile.h"
#include "files/rawreader.h"
#include "files/wavfile.h"
#include "platform/parallel.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

const char kDataStartLabel[] = "DataStart";
const char kDataEndLabel[] = "DataEnd";

constexpr qint64 kPacketTicks = 1024;
constexpr int kPacketSamples = 64;
constexpr int kPacketZ = 4;
constexpr int kPacketsPerRecord = 32;
constexpr int kTailPackets = kPacketsPerRecord;
constexpr qint16 kFillTemperature = 1024;
constexpr qint16 kEdfFillActivity = GenericSignalSet::kActivitySynthetic;  // -4000
constexpr qint16 kWavFillActivity = 4;
constexpr qint16 kExtraEntryActivity = 4;
constexpr quint32 kAdcWavRate = 256;
constexpr quint32 kMotionWavRate = 16;
constexpr quint16 kMotionWavChannels = 5;
// The GUI thread's progress while sensors convert on workers, after the delay of the
// writer it stands for.
constexpr int kBatchEdfProgressDelayMs = 3000;
constexpr int kBatchWavProgressDelayMs = 2000;
constexpr int kBatchPollMs = 50;

// The lead-in fills the ms milliseconds between the output start's whole second and the
// first packet with made-up data, so that the data stand where the header's start says:
// a = ms / 250 packets of 0.25 s, n = trunc(a) made-up packets, f = a - n. When f > 0.5
// one more per-packet entry without samples comes in front, and the ADC and Z series get
// trunc(64 f) and trunc(4 f) further zeros. Integer arithmetic: f > 0.5 exactly when
// more than 125 ms remain, so 125, 375, 625 and 875 ms add no extra entry.
struct LeadIn {
    explicit LeadIn(int ms) : packets(ms / 250), rest(ms % 250) {}
    int packets;
    int rest;  // milliseconds beyond the whole packets: f = rest / 250
    bool extraEntry() const { return rest > 125; }
    int entries() const { return packets + (extraEntry() ? 1 : 0); }
    int adcZeros() const { return packets * kPacketSamples + rest * kPacketSamples / 250; }
    int zZeros() const { return packets * kPacketZ + rest * kPacketZ / 250; }
};

// What goes in front of a slot's series and after them.
struct Padding {
    LeadIn lead{0};
    qint16 leadActivity = kEdfFillActivity;
    int tailPackets = 0;
    qsizetype tailAdc = 0;
};

// The series with `front` values put before it and `back` values after it, in place: the
// reader keeps room in front of the series and beyond its end for them, so the data stay
// where they are.
template <typename T, typename Front, typename Back>
void pad(QVector<T> &series, qsizetype front, Front frontAt, qsizetype back, Back backAt)
{
    if (front > 0)
        series.insert(0, front, T());
    const qsizetype n = series.size();
    if (back > 0)
        series.resize(n + back);
    if (front == 0 && back == 0)
        return;
    T *d = series.data();
    for (qsizetype i = 0; i < front; ++i)
        d[i] = frontAt(i);
    for (qsizetype i = 0; i < back; ++i)
        d[n + i] = backAt(i);
}

template <typename T>
void pad(QVector<T> &series, qsizetype front, qsizetype back, T value)
{
    const auto fill = [value](qsizetype) { return value; };
    pad(series, front, fill, back, fill);
}

// Puts the lead-in in front of the slot and the tail after it. The lead-in's times run
// backwards (t1 - 1024, t1 - 2048, ..., then t1), as files of this kind have always been
// written: nothing may sort or gap-fill the slot after this.
void padSlot(GenericSignalSet &set, int slot, const Padding &p)
{
    const qint64 t1 = set.times[slot]->first();
    const qint64 last = set.times[slot]->last();
    const int extra = p.lead.extraEntry() ? 1 : 0;
    const qsizetype front = p.lead.entries();
    const qsizetype back = p.tailPackets;
    pad(*set.times[slot], front,
        [&](qsizetype i) { return i < extra ? t1 - kPacketTicks : t1 - (i - extra + 1) * kPacketTicks; }, back,
        [&](qsizetype i) { return last + (i + 1) * kPacketTicks; });
    pad<quint8>(*set.shortFlags[slot], front, back, 0);
    pad<quint8>(*set.fillFlags[slot], front, back, 1);
    pad<quint8>(*set.rfValues[slot], front, back, 0);
    pad<qint16>(*set.temperature[slot], front, back, kFillTemperature);
    pad<qint16>(*set.accelX[slot], front, back, 0);
    pad<qint16>(*set.accelY[slot], front, back, 0);
    pad(*set.activity[slot], front,
        [&](qsizetype i) { return i < extra ? kExtraEntryActivity : p.leadActivity; }, back,
        [](qsizetype) { return kEdfFillActivity; });
    pad<qint16>(*set.adc[slot], p.lead.adcZeros(), p.tailAdc, 0);
    pad<qint16>(*set.accelZ[slot], p.lead.zZeros(), qsizetype(p.tailPackets) * kPacketZ, 0);
}

// Records of nothing but the tail's fill values, `records` of them from `firstTime` on.
struct FillRecords {
    FillRecords(int records, qint64 firstTime)
        : adc(qsizetype(records) * kPacketsPerRecord * kPacketSamples, 0),
          temperature(qsizetype(records) * kPacketsPerRecord, kFillTemperature),
          accel(qsizetype(records) * kPacketsPerRecord, 0),
          accelZ(qsizetype(records) * kPacketsPerRecord * kPacketZ, 0),
          activity(qsizetype(records) * kPacketsPerRecord, kEdfFillActivity)
    {
        times.reserve(temperature.size());
        for (qsizetype i = 0; i < temperature.size(); ++i)
            times.append(firstTime + i * kPacketTicks);
    }
    QVector<qint64> times;
    QVector<qint16> adc, temperature, accel, accelZ, activity;
};

// The generic file's tags: the conversion's tags up to the end of this sensor's data
// (later ones, of a sensor that recorded longer, lie beyond every record of this file),
// with "DataStart" in front and "DataEnd" at the back.
TagList genericFileTags(const TagList &all, qint64 dataStart, qint64 dataEnd)
{
    TagList tags;
    tags.times.reserve(all.size() + 2);
    tags.labels.reserve(all.size() + 2);
    tags.times.append(dataStart);
    tags.labels.append(QString::fromLatin1(kDataStartLabel));
    for (int i = 0; i < all.size() && all.times.at(i) <= dataEnd; ++i) {
        tags.times.append(all.times.at(i));
        tags.labels.append(all.labels.at(i));
    }
    tags.times.append(dataEnd);
    tags.labels.append(QString::fromLatin1(kDataEndLabel));
    return tags;
}

// The records the slot's series fill completely: the lead-in's extra entry has no samples,
// so a last record of made-up data may lack a few of them and stay unwritten.
int wholeRecords(const GenericSignalSet &set, int slot)
{
    const qsizetype byPackets = set.times[slot]->size() / kPacketsPerRecord;
    const qsizetype byAdc = set.adc[slot]->size() / (kPacketsPerRecord * kPacketSamples);
    const qsizetype byZ = set.accelZ[slot]->size() / (kPacketsPerRecord * kPacketZ);
    return int(qMin(byPackets, qMin(byAdc, byZ)));
}

QString patientField(const ConvertOptions &options)
{
    return options.useProfile ? edfProfilePatientField() : QString::fromLatin1(EdfAnonymousPatient);
}

// A host for one sensor converted on a worker thread. Its lines are kept, with its
// finished outputs, for the GUI thread to log and put in place in sensor order. It has no
// window: it shows no progress and asks nothing (the GUI thread asks, should a file of
// the sensor's appear after the batch began).
class SensorWorkHost : public ConversionHost {
public:
    explicit SensorWorkHost(const QString &input) : m_input(input) {}
    DeferredSteps steps;
    QString inputPath() const override { return m_input; }
    void appendLine(const QString &line) override
    {
        DeferredStep step;
        step.line = line;
        steps.push_back(std::move(step));
    }
    bool runOptions(const ConvertOptionsBinding &) override { return false; }
    bool confirmOverwrite(const QStringList &, bool) override { return false; }
    void showFileCrashed() override {}
    std::unique_ptr<Progress> createProgress(Progress::Spec spec) override
    {
        return std::make_unique<SilentProgress>(spec);
    }

private:
    QString m_input;
};

// Every file a sensor's conversion may write or ask about, whatever the data type.
QStringList sensorOutputPaths(ConvertMode mode, const GenericSignalSet &set, int slot, const ConvertOptions &options)
{
    const OutputStart out = outputStartAt(set.times[slot]->first());
    const OutputNames names(options.outDir, out.nameStamp, options.slotPdn[size_t(slot)]);
    if (mode == ConvertMode::RawToEdf)
        return {names.edf(), names.hrvEdf(), names.bandPowerEdf(), names.rrText()};
    return {names.adcWav(), names.motionWav(), names.hrvWav(), names.bandPowerWav(), names.rrText()};
}

// The sensors whose conversion asks no question: none of their outputs exists, and no
// other sensor of this conversion writes a file of the same name. Paths are compared as
// the user's directory makes them, and as files: two spellings of one file count as one.
std::array<bool, kSignalSlots> sensorsWithoutQuestions(ConvertMode mode, const GenericSignalSet &set,
                                                       const ConvertOptions &options)
{
    std::array<QStringList, kSignalSlots> paths;
    QStringList all;
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (set.packetCount(slot) == 0)
            continue;
        for (const QString &path : sensorOutputPaths(mode, set, slot, options))
            paths[size_t(slot)].append(QFileInfo(path).absoluteFilePath());
        all += paths[size_t(slot)];
    }
    std::array<bool, kSignalSlots> quiet = {};
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (paths[size_t(slot)].isEmpty())
            continue;
        bool alone = true;
        for (const QString &path : paths[size_t(slot)])
            alone = alone && all.count(path) == 1 && !QFileInfo::exists(path);
        quiet[size_t(slot)] = alone;
    }
    return quiet;
}

// Work started on a thread of the pool when one is free there, or not at all; it is
// waited for before this goes. Memory the work cannot have ends it on its thread (an
// exception must not leave a worker) and is handed on to the thread that waits.
class Alongside {
public:
    Alongside(WorkerPool *pool, std::function<void()> job)
    {
        m_started = pool && pool->tryStart([this, job] {
            bool outOfMemory = false;
            try {
                job();
            } catch (const std::bad_alloc &) {
                outOfMemory = true;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outOfMemory = outOfMemory;
            m_done = true;
            m_finished.notify_all();
        });
    }
    ~Alongside() { wait(); }
    Alongside(const Alongside &) = delete;
    Alongside &operator=(const Alongside &) = delete;

    bool started() const { return m_started; }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [this] { return !m_started || m_done; });
    }
    // Waits for the work; throws std::bad_alloc here when it could not have its memory.
    void finish()
    {
        wait();
        if (m_outOfMemory)
            throw std::bad_alloc();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_started = false;
    bool m_done = false;
    bool m_outOfMemory = false;
};

} // namespace

bool ConversionEngine::convertRawToEdf()
{
    return convertRaw(ConvertMode::RawToEdf);
}

bool ConversionEngine::convertRawToWav()
{
    return convertRaw(ConvertMode::RawToWav);
}

bool ConversionEngine::convertRaw(ConvertMode mode)
{
    ConvertOptions options;  // the RR file is off until the dialog sets it
    QFile input(trimmedInputPath());
    if (input.fileName().isEmpty() || !input.open(QIODevice::ReadOnly)) {
        log(QString::fromLatin1(InputTypeText::OpenProblem).arg(host().inputPath()));
        return false;
    }
    RawFileHeader header;
    {
        QDataStream stream(&input);
        if (header.read(stream) != 0 || !header.hasControllerIdentity()) {
            log(QString::fromLatin1(ConvertText::NotRawFile));
            return false;
        }
    }
    for (int i = 0; i < kSignalSlots; ++i)
        options.slotPdn[size_t(i)] = header.slotPdn(i);

    // One pass over the file for every sensor its header names.
    GenericSignalSet set;
    if (!input.seek(0)) {
        log(QString::fromLatin1(InputTypeText::OpenProblem).arg(host().inputPath()));
        return false;
    }
    // The gaps are filled as the packets are read and room is kept for the lead-in, so the
    // series are written once: the range and the padding only cut and extend them.
    RawReadOptions reading;
    reading.fillGaps = true;
    reading.threads = rawWorkerThreads;
    bool notEnoughMemory = false;
    reading.notEnoughMemory = &notEnoughMemory;
    readRawSlots(input, options.slotPdn, set, &host(), host().dialogParent(), reading);
    input.close();
    if (notEnoughMemory) {
        log(QString::fromLatin1(ConvertText::NotEnoughMemory).arg(host().inputPath()));
        return false;
    }
    bool anyData = false;
    for (int i = 0; i < kSignalSlots; ++i)
        anyData = anyData || set.packetCount(i) > 0;
    if (!anyData) {
        log(QString::fromLatin1(ConvertText::NoUsableData));
        return false;
    }

    ConvertOptionsBinding binding = options.bind(mode, &alphaHz, &sigmaHz, &set);
    binding.threads = rawWorkerThreads;
    if (!host().runOptions(binding)) {
        log(QString::fromLatin1(ConvertText::UserAborted));
        return false;
    }
    // The range could not be applied for want of memory: the series are not whole.
    if (options.notEnoughMemory) {
        log(QString::fromLatin1(ConvertText::NotEnoughMemory).arg(host().inputPath()));
        return false;
    }

    // Memory the work cannot have beyond a sensor's own (the batches, their threads and
    // what they hand back) ends the conversion as the reading's own does; the workers are
    // done with it first.
    try {
        const QDateTime started = host().now();
        m_sensorsSaved = 0;
        const QString patient = mode == ConvertMode::RawToEdf ? patientField(options) : QString();
        // The threads the work may take at once, the calling one included: the sensors on
        // workers and what a sensor's outputs compute beside its main file all come from here.
        WorkerPool pool(rawWorkerThreads > 0 ? rawWorkerThreads : QThread::idealThreadCount());
        struct PoolInUse {
            WorkerPool *&alongside;
            ~PoolInUse() { alongside = nullptr; }
        } poolInUse{m_alongside};
        m_alongside = pool.maxThreadCount() > 1 ? &pool : nullptr;
        // Sensors that ask no question run side by side on worker threads, a run of them at a
        // time; a sensor that may ask runs here, after every sensor before it has finished and
        // been logged, so its question comes where it always came.
        const std::array<bool, kSignalSlots> quiet = sensorsWithoutQuestions(mode, set, options);
        for (int slot = 0; slot < kSignalSlots;) {
            if (set.packetCount(slot) == 0) {
                ++slot;
                continue;
            }
            if (quiet[size_t(slot)] && rawWorkerThreads != 1) {
                std::vector<int> batch;
                for (; slot < kSignalSlots && (set.packetCount(slot) == 0 || quiet[size_t(slot)]); ++slot) {
                    if (set.packetCount(slot) > 0)
                        batch.push_back(slot);
                }
                if (batch.size() > 1) {
                    if (convertRawSensorsOnWorkers(mode, set, batch, options, patient, pool)
                        == StepResult::Cancelled)
                        return false;
                    continue;
                }
                slot = batch.front();
            }
            const StepResult result = convertRawSensor(mode, set, slot, options, patient);
            // Done with this sensor: its series are not needed any more.
            freeChannelVectors(slot, set);
            if (result == StepResult::Cancelled)
                return false;
            ++slot;
        }
        log(conversionFinishedLine(started));
    } catch (const std::bad_alloc &) {
        // The series go back first: the line needs memory of its own. Without even that,
        // the conversion ends without it.
        freeAllChannelVectors(set);
        try {
            log(QString::fromLatin1(ConvertText::NotEnoughMemory).arg(host().inputPath()));
        } catch (const std::bad_alloc &) {
        }
        return false;
    }
    // The conversion came to its end without a file to show for it.
    if (m_sensorsSaved == 0) {
        log(QString::fromLatin1(ConvertText::NoSensorConverted));
        return false;
    }
    return true;
}

StepResult ConversionEngine::convertRawSensor(ConvertMode mode, GenericSignalSet &set, int slot,
                                              const ConvertOptions &options, const QString &patient)
{
    // Memory the sensor's outputs cannot have (the padding, what they compute) ends this
    // sensor alone: the outputs not finished go with their temporaries, as after any
    // failure, and the sensors after it still come. The line is made once that memory has
    // gone back; when even that cannot be had, std::bad_alloc goes on to the caller.
    try {
        return mode == ConvertMode::RawToEdf ? convertRawSensorToEdf(set, slot, options, patient)
                                             : convertRawSensorToWav(set, slot, options);
    } catch (const std::bad_alloc &) {
    }
    logSensorOutOfMemory(options.slotPdn[size_t(slot)]);
    return StepResult::Failed;
}

void ConversionEngine::logSensorOutOfMemory(int pdn)
{
    log(QString::fromLatin1(ConvertText::SensorNotEnoughMemory).arg(pdn).arg(host().inputPath()));
}

StepResult ConversionEngine::convertRawSensorsOnWorkers(ConvertMode mode, GenericSignalSet &set,
                                                        const std::vector<int> &batchSlots,
                                                        const ConvertOptions &options, const QString &patient,
                                                        WorkerPool &pool)
{
    struct SensorWork {
        int slot;
        std::unique_ptr<SensorWorkHost> host;
        std::unique_ptr<ConversionEngine> engine;
        bool lineLost = false;  // its memory line could not even be kept: this thread logs it
    };
    std::vector<SensorWork> work;
    for (int slot : batchSlots) {
        SensorWork w{slot, std::make_unique<SensorWorkHost>(host().inputPath()), nullptr};
        w.engine = std::make_unique<ConversionEngine>(w.host.get());
        w.engine->alphaHz = alphaHz;
        w.engine->sigmaHz = sigmaHz;
        w.engine->m_alongside = &pool;
        w.engine->m_deferred = &w.host->steps;
        work.push_back(std::move(w));
    }

    std::atomic<int> done{0};
    // Sensors the pool has no thread for are converted here, once the others are under way.
    std::vector<std::function<void()>> here;
    // Whichever way this is left, the workers are done with the work before it goes.
    struct WaitForWorkers {
        WorkerPool &pool;
        ~WaitForWorkers() { pool.waitForDone(); }
    } waitForWorkers{pool};
    for (SensorWork &w : work) {
        SensorWork *job = &w;
        std::function<void()> convert = [job, mode, &set, &options, &patient, &done] {
            // Each worker touches its own slot only; no other sensor shares its series
            // (slots naming one sensor write the same files, so none of them is in a batch).
            try {
                job->engine->convertRawSensor(mode, set, job->slot, options, patient);
            } catch (const std::bad_alloc &) {
                job->lineLost = true;
            }
            freeChannelVectors(job->slot, set);
            done.fetch_add(1);
        };
        if (!pool.start(convert))
            here.push_back(std::move(convert));
    }

    // The GUI thread waits here, with the writers' progress, as long as the work lasts.
    Progress::Spec spec;
    spec.label = QString::fromLatin1(mode == ConvertMode::RawToEdf ? "Writing EDF file" : "Writing 1st WAV file");
    spec.maximum = int(work.size());
    spec.minimumDurationMs = mode == ConvertMode::RawToEdf ? kBatchEdfProgressDelayMs : kBatchWavProgressDelayMs;
    std::unique_ptr<Progress> progress = host().createProgress(spec);
    for (const std::function<void()> &convert : here) {
        {
            const Progress::WorkerScope asOnAWorker;
            convert();
        }
        progress->setValue(done.load());
        progress->processEvents();
    }
    while (!pool.waitForDone(kBatchPollMs)) {
        progress->setValue(done.load());
        progress->processEvents();
    }
    progress.reset();

    // Their lines and outputs, in sensor order, as if one sensor had followed the other.
    // After a Cancel the outputs not yet in place go with their temporaries.
    for (SensorWork &w : work) {
        if (placeDeferredOutputs(w.host->steps) == StepResult::Cancelled)
            return StepResult::Cancelled;
        if (w.lineLost)
            logSensorOutOfMemory(options.slotPdn[size_t(w.slot)]);
    }
    return StepResult::Done;
}

StepResult ConversionEngine::convertRawSensorToEdf(GenericSignalSet &set, int slot, const ConvertOptions &options,
                                                   const QString &patient)
{
    const int pdn = options.slotPdn[size_t(slot)];
    const QString problem = QString::fromLatin1(ConvertText::OutputProblem).arg(pdn);
    const qint64 t1 = set.times[slot]->first();
    const qint64 dataEnd = set.times[slot]->last() + kPacketTicks;
    const OutputStart out = outputStartAt(t1);
    const OutputNames names(options.outDir, out.nameStamp, pdn);

    OutputFile file(names.edf());
    const StepResult opened = prepareOutputs({&file}, problem);
    if (opened != StepResult::Done)
        return opened;
    const QString saved = QString::fromLatin1(ConvertText::EdfFinished).arg(pdn).arg(names.edf());
    const QString recording = edfRecordingField(out.start, pdn);
    if (writeGenericEdfHeader(file.stream(), patient, recording, out.start, -1) != 0) {
        file.setFailed();
        closeOutputs({&file}, saved, problem, true);
        return StepResult::Failed;
    }

    // Short packets leave the ADC series short of 64 samples a packet; the tail makes up
    // for them, so that the records end with the packets and no data is cut off.
    Padding padding;
    padding.lead = LeadIn(out.msec());
    padding.leadActivity = kEdfFillActivity;
    padding.tailPackets = kTailPackets;
    padding.tailAdc = qsizetype(kTailPackets) * kPacketSamples
                      + qMax<qsizetype>(0, set.times[slot]->size() * kPacketSamples - set.adc[slot]->size());
    padSlot(set, slot, padding);

    // What the derived output computes from the series is worked out beside the main file.
    DerivedData computed;
    Alongside ahead(m_alongside, [this, &options, &set, slot, &computed] {
        computeDerivedData(options.dataType, *set.adc[slot], computed);
    });

    // The data now begin at the output start's whole second: every onset of this sensor's
    // files counts from there, so a tag has the same onset in all of them.
    const qint64 origin = out.secondTicks;
    TagList tags = genericFileTags(options.tags, t1, dataEnd);
    int records = writeGenericEdfRecords(file.stream(), *set.adc[slot], *set.temperature[slot], *set.accelX[slot],
                                         *set.accelY[slot], *set.accelZ[slot], *set.activity[slot], 0, origin,
                                         *set.times[slot], &tags.times, &tags.labels, &host());
    bool written = records == wholeRecords(set, slot) && !file.failed();

    // A crowded end (at most two tags fit in a record): tags still pending after the last
    // record get records of the tail's fill values, as many as they need.
    qint64 nextTime = set.times[slot]->last() + kPacketTicks;
    while (written && !tags.isEmpty()) {
        const int more = (tags.size() + 1) / 2;
        const FillRecords fill(more, nextTime);
        const int pending = tags.size();
        const int extra = writeGenericEdfRecords(file.stream(), fill.adc, fill.temperature, fill.accel, fill.accel,
                                                 fill.accelZ, fill.activity, records, origin, fill.times,
                                                 &tags.times, &tags.labels, &host());
        records += extra;
        written = extra == more && !file.failed();
        if (tags.size() >= pending)
            break;
        nextTime += qint64(more) * kPacketsPerRecord * kPacketTicks;
    }

    const int held = file.finishEdf(EdfFileKind::Generic, patient, recording, out.start, -1, records);
    written = written && held == records;
    if (!written)
        file.setFailed();
    if (closeOutputs({&file}, saved, problem, true) != StepResult::Done)
        return StepResult::Failed;

    DerivedOutputSource derived;
    derived.dataType = options.dataType;
    derived.adc = set.adc[slot].get();
    derived.rrFile = options.rrFile;
    derived.patient = patient;
    derived.recording = recording;
    derived.start = out.start;
    derived.records = records;
    derived.startTicks = origin;
    derived.tags = &options.tags;
    ahead.finish();
    derived.computed = ahead.started() ? &computed : nullptr;
    return writeDerivedEdf(names, derived);
}

StepResult ConversionEngine::convertRawSensorToWav(GenericSignalSet &set, int slot, const ConvertOptions &options)
{
    const int pdn = options.slotPdn[size_t(slot)];
    const QString problem = QString::fromLatin1(ConvertText::OutputProblem).arg(pdn);
    const OutputStart out = outputStartAt(set.times[slot]->first());
    const OutputNames names(options.outDir, out.nameStamp, pdn);

    OutputFile adcFile(names.adcWav());
    OutputFile motionFile(names.motionWav());
    const StepResult opened = prepareOutputs({&adcFile, &motionFile}, problem);
    if (opened != StepResult::Done)
        return opened;

    // WAV files carry no tags: the lead-in alone, no tail.
    Padding padding;
    padding.lead = LeadIn(out.msec());
    padding.leadActivity = kWavFillActivity;
    padSlot(set, slot, padding);

    const QVector<qint16> &adc = *set.adc[slot];
    const QVector<qint16> &accelZ = *set.accelZ[slot];
    DerivedData computed;
    Alongside ahead(m_alongside, [this, &options, &adc, &computed] {
        computeDerivedData(options.dataType, adc, computed);
    });
    bool adcWritten = writeWavHeader(adcFile.stream(), kAdcWavRate, 1, quint32(adc.size())) == 0;
    // Four frames a packet, as many as the Z series has whole packets for (the lead-in may
    // leave a Z value or two over).
    const qsizetype motionFrames = accelZ.size() / kPacketZ * kPacketZ;
    bool motionWritten =
        writeWavHeader(motionFile.stream(), kMotionWavRate, kMotionWavChannels, quint32(motionFrames)) == 0;
    adcWritten = adcWritten && writeAdcWav(adcFile.stream(), adc) == 0;
    motionWritten = motionWritten
                    && writeMotionWav(motionFile.stream(), *set.temperature[slot], *set.accelX[slot],
                                      *set.accelY[slot], accelZ, *set.activity[slot]) == 0;
    if (!adcWritten)
        adcFile.setFailed();
    if (!motionWritten)
        motionFile.setFailed();
    adcFile.finishWav(kAdcWavRate, 1);
    motionFile.finishWav(kMotionWavRate, kMotionWavChannels);
    const QString saved = QString::fromLatin1(ConvertText::WavFinished).arg(pdn).arg(names.wavPair());
    if (closeOutputs({&adcFile, &motionFile}, saved, problem, true) != StepResult::Done)
        return StepResult::Failed;

    DerivedOutputSource derived;
    derived.dataType = options.dataType;
    derived.adc = &adc;
    derived.rrFile = options.rrFile;
    ahead.finish();
    derived.computed = ahead.started() ? &computed : nullptr;
    return writeDerivedWav(names, derived);
}
