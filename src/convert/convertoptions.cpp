/*
 * Turns the options dialog's choices into edits of a caller's settings and signal sets, without
 * widgets. ConvertOptions::bind gathers pointers to the caller's variables into a
 * ConvertOptionsBinding. ConvertOptionsModel finds the recording's span and first viewed slot at
 * construction, then writes back on View (prepareForView) and OK (accept). Both read the range
 * back from the edits before trimming or aligning the bound set and loading the tag file once; a
 * std::bad_alloc sets a flag that blocks all later preparation.
 */
#include "convert/convertoptions.h"

#include "device/devicetime.h"
#include "files/configfile.h"
#include "files/signalrange.h"
#include "files/tagfile.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

const char kRrFileText[] = "RR.txt (Kubios)";
const char kAnalysisSummaryText[] = "Output Sum/Epoch files";

OptionsSetKind ConvertOptionsBinding::kind() const
{
    if (hrv)
        return OptionsSetKind::Hrv;
    if (bandPower)
        return OptionsSetKind::BandPower;
    return OptionsSetKind::Generic;
}

namespace {

// Fills the fields shared by the three bind overloads. Each overload then sets exactly one signal
// set, and only the generic overload binds rrFile.
ConvertOptionsBinding bindSettings(ConvertOptions &o, ConvertMode mode, float *alphaHz, float *sigmaHz)
{
    ConvertOptionsBinding b;
    b.mode = mode;
    b.outDir = &o.outDir;
    b.slotPdn = o.slotPdn.data();
    b.dataType = &o.dataType;
    b.alphaHz = alphaHz;
    b.sigmaHz = sigmaHz;
    b.useProfile = &o.useProfile;
    b.tagTimes = &o.tags.times;
    b.tagLabels = &o.tags.labels;
    b.notEnoughMemory = &o.notEnoughMemory;
    return b;
}

bool hasEntries(const QVector<qint64> *times) { return times && !times->isEmpty(); }

// The settings file's band centre, when it has one: its number, 0 for a word.
void centreFromSettings(const char *key, float *centre)
{
    // An empty value, or an unbound centre, leaves the centre as it was.
    const QString value = readConfigValue(QString::fromLatin1(key));
    if (!value.isEmpty() && centre)
        *centre = value.toFloat();
}

QString centreText(const float *centre)
{
    // Six significant digits, so 9.5 shows as "9.5"; an unbound centre shows as an empty field.
    return centre ? QString::number(double(*centre), 'g', 6) : QString();
}

}

ConvertOptionsBinding ConvertOptions::bind(ConvertMode mode, float *alphaHz, float *sigmaHz, GenericSignalSet *set)
{
    ConvertOptionsBinding b = bindSettings(*this, mode, alphaHz, sigmaHz);
    b.rrFile = &rrFile;
    b.generic = set;
    return b;
}

ConvertOptionsBinding ConvertOptions::bind(ConvertMode mode, float *alphaHz, float *sigmaHz, HrvSignalSet *set)
{
    ConvertOptionsBinding b = bindSettings(*this, mode, alphaHz, sigmaHz);
    b.hrv = set;
    return b;
}

ConvertOptionsBinding ConvertOptions::bind(ConvertMode mode, float *alphaHz, float *sigmaHz, BandPowerSignalSet *set)
{
    ConvertOptionsBinding b = bindSettings(*this, mode, alphaHz, sigmaHz);
    b.bandPower = set;
    return b;
}

ConvertOptionsModel::ConvertOptionsModel(const ConvertOptionsBinding &binding)
    : m_binding(binding), m_kind(binding.kind())
{
    // Cleared before the dialog can be cancelled, so a cancelled generic dialog still leaves
    // rrFile false.
    if (m_kind == OptionsSetKind::Generic && m_binding.rrFile)
        *m_binding.rrFile = false;
    // A generic binding without a set gets these empty slots, so findTimeSpan finds nothing and
    // both ticks stay 0.
    static const SlotVectors<qint64> kNoTimes;
    const SlotVectors<qint64> &times = m_kind == OptionsSetKind::Hrv         ? m_binding.hrv->times
                                       : m_kind == OptionsSetKind::BandPower ? m_binding.bandPower->times
                                       : m_binding.generic                   ? m_binding.generic->times
                                                                             : kNoTimes;
    findTimeSpan(times, &startTicks, &endTicks);
    // Kept apart because the viewer later moves startTicks and endTicks, while firstSecond and
    // lastSecond must still bound the whole recording.
    m_recordingStart = startTicks;
    m_recordingEnd = endTicks;
    if (m_kind == OptionsSetKind::Generic) {
        centreFromSettings(ConfigKey::Sigma, m_binding.sigmaHz);
        centreFromSettings(ConfigKey::Alpha, m_binding.alphaHz);
    }
    // The first slot with data becomes the viewed one; with none, viewSlot stays 0.
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (slotListed(slot)) {
            viewSlot = slot;
            break;
        }
    }
}

bool ConvertOptionsModel::slotListed(int slot) const
{
    switch (m_kind) {
    case OptionsSetKind::Hrv: return m_binding.hrv->times[slot] != nullptr;
    // A generic slot is listed by its ADC samples, an HRV slot by its times, a band-power slot by
    // g1. An unbound generic set lists nothing.
    case OptionsSetKind::Generic: return m_binding.generic && m_binding.generic->adc[slot] != nullptr;
    case OptionsSetKind::BandPower: return m_binding.bandPower->g1[slot] != nullptr;
    }
    return false;
}

ConvertOptionsChoices ConvertOptionsModel::initialChoices() const
{
    ConvertOptionsChoices c;
    c.start = dateTimeFromTicks(startTicks);
    c.end = dateTimeFromTicks(endTicks);
    if (m_kind != OptionsSetKind::Generic) {
        // Generic sets keep milliseconds; the other kinds show whole seconds, so 10:00:00.250
        // becomes 10:00:01.
        c.start = roundUpToSecond(c.start);
        c.end = roundUpToSecond(c.end);
    }
    // The output field starts at the process's current directory, with native separators and a
    // trailing separator.
    c.outDir = QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator();
    c.alphaText = centreText(m_binding.alphaHz);
    c.sigmaText = centreText(m_binding.sigmaHz);
    return c;
}

QDateTime ConvertOptionsModel::firstSecond() const
{
    const QDateTime first = dateTimeFromTicks(m_recordingStart);
    // Drops the milliseconds: 10:00:00.250 gives 10:00:00, so the start edit can reach the first
    // packet.
    return first.addMSecs(-qint64(first.time().msec()));
}

QDateTime ConvertOptionsModel::lastSecond() const
{
    return roundUpToSecond(dateTimeFromTicks(m_recordingEnd));
}

OptionsVisibility ConvertOptionsModel::visibility(DataType shown) const
{
    const ConvertMode m = m_binding.mode;
    const bool generic = m_kind == OptionsSetKind::Generic;
    OptionsVisibility v;
    v.tagWidgets = !(m == ConvertMode::EdfToWav || m == ConvertMode::RawToWav || m == ConvertMode::HrvEdfToWav
                     || m == ConvertMode::BandPowerEdfToWav);
    v.bandFields = generic && shown == DataType::Eeg;
    v.dataType = generic && !analysisMode();
    v.temperatureAveraging = v.dataType;
    v.invertAdc = generic;
    // The RR box appears for generic sets in analysis mode, or when ECG is the shown data type.
    v.rrFile = generic && (analysisMode() || shown == DataType::Ecg);
    return v;
}

QString ConvertOptionsModel::rrFileText() const
{
    return QString::fromLatin1(analysisMode() ? kAnalysisSummaryText : kRrFileText);
}

QStringList ConvertOptionsModel::viewerEntries() const
{
    QStringList entries;
    for (int slot = 0; slot < kSignalSlots; ++slot)
        if (slotListed(slot))
            entries.append(QString::number(m_binding.slotPdn ? m_binding.slotPdn[slot] : 255));
    return entries;
}

void ConvertOptionsModel::selectViewerEntry(const QString &text)
{
    bool ok = false;
    const int pdn = text.toInt(&ok);
    // Text that is no number, no PDN table, or a PDN no slot carries leaves the viewed slot
    // unchanged.
    if (!ok || !m_binding.slotPdn)
        return;
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (m_binding.slotPdn[slot] == pdn) {
            viewSlot = slot;
            return;
        }
    }
}

void ConvertOptionsModel::setRrFile(bool checked)
{
    if (m_kind == OptionsSetKind::Generic && m_binding.rrFile)
        *m_binding.rrFile = checked;
}

void ConvertOptionsModel::readBackRange(const ConvertOptionsChoices &choices)
{
    // Both ticks are recomputed from the edits, replacing whatever the viewer wrote into them.
    startTicks = rangeStartTicks(choices.start);
    endTicks = rangeEndTicks(choices.end);
    if (m_binding.dataType)
        *m_binding.dataType = choices.dataType;
}

// The range applied to the bound set. Gap filling and the trims keep a slot's first packet
// and are bounded, so repeating them is harmless.
void ConvertOptionsModel::applyRange(const ConvertOptionsChoices &choices)
{
    switch (m_kind) {
    case OptionsSetKind::Generic:
        if (!m_binding.generic)
            return;
        // Gap filling reports into the binding's log and uses the binding's thread count.
        alignRawSignals(startTicks, endTicks, *m_binding.generic, m_binding.log, m_binding.threads);
        if (!choices.averageTemperature)
            return;
        // A recording read back from EDF+ may have been averaged before.
        if ((m_binding.mode == ConvertMode::EdfToEdf || m_binding.mode == ConvertMode::EdfToWav)
            && m_binding.tagTimes && m_binding.tagLabels)
            averageRecordingTemperature(*m_binding.generic, *m_binding.tagTimes, *m_binding.tagLabels);
        else
            averageTemperature(m_binding.generic->temperature);
        return;
    case OptionsSetKind::Hrv:
        // HRV and band-power sets are trimmed with the viewed slot passed along; the other choices
        // matter only for generic sets.
        trimEcgSignals(startTicks, endTicks, *m_binding.hrv, viewSlot);
        return;
    case OptionsSetKind::BandPower:
        trimEegSignals(startTicks, endTicks, *m_binding.bandPower, viewSlot);
        return;
    }
}

// The series are rebuilt one after the other: memory that runs out midway leaves a slot
// with some of them cut to the range and the others not, so from then on the set is
// neither prepared again nor used.
bool ConvertOptionsModel::prepareSets(const ConvertOptionsChoices &choices, bool invert)
{
    // Once memory has run out the set is left as it is, and every later View or OK returns false
    // without touching it.
    if (m_notEnoughMemory)
        return false;
    try {
        applyRange(choices);
        // Only accept passes invert as true, so a View never negates the samples.
        if (invert && m_kind == OptionsSetKind::Generic && choices.invertAdc && m_binding.generic)
            invertAdc(*m_binding.generic);
        return true;
    } catch (const std::bad_alloc &) {
        // The model's own flag blocks further preparation; the bound flag tells the caller not to
        // use the set.
        m_notEnoughMemory = true;
        if (m_binding.notEnoughMemory)
            *m_binding.notEnoughMemory = true;
        return false;
    }
}

void ConvertOptionsModel::loadTagsOnce(const QString &tagFile)
{
    // The flag is set even when no file was named or nothing was bound, so a later call reads no
    // tag file.
    if (tagsLoaded)
        return;
    if (!tagFile.isEmpty() && m_binding.tagTimes && m_binding.tagLabels)
        readTagFile(tagFile, m_binding.tagTimes, m_binding.tagLabels);
    tagsLoaded = true;
}

bool ConvertOptionsModel::prepareForView(const ConvertOptionsChoices &choices)
{
    readBackRange(choices);
    const bool prepared = prepareSets(choices, false);
    loadTagsOnce(choices.tagFile);
    return prepared;
}

QDateTime ConvertOptionsModel::viewedStart() const
{
    return roundUpToSecond(dateTimeFromTicks(startTicks));
}

QDateTime ConvertOptionsModel::viewedEnd() const
{
    return roundUpToSecond(dateTimeFromTicks(endTicks));
}

void ConvertOptionsModel::accept(const ConvertOptionsChoices &choices)
{
    // Read back first so that the set and the tags are cut to the edits, not to what an earlier
    // View left.
    readBackRange(choices);
    if (m_binding.outDir)
        *m_binding.outDir = choices.outDir;
    if (m_kind == OptionsSetKind::Generic) {
        if (m_binding.alphaHz)
            *m_binding.alphaHz = bandCentreFromText(choices.alphaText, DefaultAlphaHz);
        if (m_binding.sigmaHz)
            *m_binding.sigmaHz = bandCentreFromText(choices.sigmaText, DefaultSigmaHz);
    }
    // A memory failure here shows only through notEnoughMemory; accept still writes the tags and
    // the profile flag.
    prepareSets(choices, true);
    loadTagsOnce(choices.tagFile);
    // Tags are loaded before trimming, so a tag file first read here is cut to the range too.
    if (m_binding.tagTimes && m_binding.tagLabels)
        trimTagsToRange(&startTicks, &endTicks, m_binding.tagTimes, m_binding.tagLabels);
    if (m_binding.useProfile)
        *m_binding.useProfile = choices.useProfile;
}

void findTimeSpan(const SlotVectors<qint64> &times, qint64 *startTicks, qint64 *endTicks)
{
    bool found = false;
    for (const auto &slot : times) {
        if (!hasEntries(slot.get()))
            continue;
        // Slots with times 100..900 and then 50..1000 give 50 and 1000. A later slot holding only
        // 10 changes neither.
        if (!found) {
            *startTicks = slot->first();
            *endTicks = slot->last();
            found = true;
        } else if (slot->size() >= 2) {
            *startTicks = qMin(*startTicks, slot->first());
            *endTicks = qMax(*endTicks, slot->last());
        }
    }
}

float bandCentreFromText(const QString &text, float defaultHz)
{
    bool ok = false;
    float v = text.toFloat(&ok);
    // If the failed conversion produced an infinity it is kept, so the test below returns
    // defaultHz; any other failure counts as 0.
    if (!ok)
        v = std::isinf(v) ? v : 0.0f;  // too large for a float stays out of range
    // Outside (-1, 41) the rule gives a result outside 0 .. 40 anyway; testing first keeps
    // the conversion to an integer within its range.
    if (!std::isfinite(v) || v <= -1.0f || v >= 41.0f)
        return defaultHz;
    // Truncates toward zero to hundredths. 9.3 gives h 930 and q 30, so 9.5. -0.5 gives q -50, so
    // 0. 40.8 gives 4079, rounded up to 41, so defaultHz.
    const int h = int(double(v) * 100.0);
    const int q = h % 100;
    float centre = float(h / 100);
    if (q >= 75)
        centre += 1.0f;
    else if (q >= 25)
        centre += 0.5f;
    return centre < 0.0f || centre > 40.0f ? defaultHz : centre;
}

void averageTemperatureBlocks(QVector<qint16> &temperature, qsizetype first, qsizetype end)
{
    constexpr int kBlock = 8;
    // An end past the vector is clamped. An empty or reversed range, or a negative first, changes
    // nothing.
    end = std::min(end, temperature.size());
    if (first < 0 || first >= end)
        return;
    qint16 *t = temperature.data();
    // Each block needs two entries after it. With first 0 and end 20, blocks start at 0 and 8, and
    // entries 16 to 19 stay untouched.
    for (qsizetype k = first; k + kBlock + 2 <= end; k += kBlock) {
        qint32 sum = 0;  // values read back from EDF+ files can be any 16-bit number
        for (int i = 0; i < kBlock; ++i)
            sum += t[k + i];
        std::fill_n(t + k, kBlock, qint16(sum / kBlock));
    }
}

void averageTemperature(SlotVectors<qint16> &temperature)
{
    for (auto &slot : temperature)
        if (slot && slot->size() > 9)
            averageTemperatureBlocks(*slot, 0, slot->size());
}

namespace {

constexpr qint64 kEntryTicks = 1024;

// The first tag of that label at or after `from` and before `until`, or -1.
qsizetype findTag(const QVector<qint64> &times, const QVector<QString> &labels, const char *label, qint64 from,
                  qint64 until)
{
    const qsizetype n = std::min(times.size(), labels.size());
    for (qsizetype i = 0; i < n; ++i)
        if (times.at(i) >= from && times.at(i) < until && labels.at(i) == QLatin1String(label))
            return i;
    return -1;
}

// The made-up entries in front of a recording's first packet, `ms` past the whole second
// the file starts at: one for every 250 ms, and one more for the rest when it is over
// half a packet (126 ms or more), as the raw conversion's lead-in and the upload's
// alignment put them.
qsizetype leadingEntries(qint64 ms)
{
    // 300 ms gives 1 (rest 50); 380 ms gives 2 (rest 130 is over 125).
    return qsizetype(ms / 250 + (ms % 250 > 125 ? 1 : 0));
}

}

void averageRecordingTemperature(GenericSignalSet &set, const QVector<qint64> &tagTimes,
                                 const QVector<QString> &tagLabels)
{
    constexpr qint64 kSecond = 4096;
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (!set.temperature[slot] || !hasEntries(set.times[slot].get()))
            continue;
        QVector<qint16> &temperature = *set.temperature[slot];
        const qint64 firstTime = set.times[slot]->first();
        const qsizetype n = temperature.size();
        qsizetype first = 0;
        qint64 dataStart = 0;
        // Without a DataStart tag, blocks count from entry 0 and the DataEnd search below is
        // skipped.
        const qsizetype start = findTag(tagTimes, tagLabels, kTagDataStartLabel, firstTime, firstTime + kSecond);
        if (start >= 0) {
            dataStart = tagTimes.at(start);
            // The offset of DataStart from the slot's first time, in ms, gives the lead-in entries
            // to skip.
            first = leadingEntries(msFromTicks(dataStart - firstTime));
        }
        // The end: the raw conversion's tail carries the made-up activity up to the end
        // of the file; the upload's padding does not, so there "DataEnd" tells it.
        qsizetype end = n;
        const QVector<qint16> *activity = set.activity[slot].get();
        if (activity && activity->size() == n) {
            // Trailing entries marked synthetic are dropped, but only when the activity series has
            // one value per temperature value.
            while (end > first && activity->at(end - 1) == GenericSignalSet::kActivitySynthetic)
                --end;
        }
        if (end == n && start >= 0) {
            const qsizetype stop = findTag(tagTimes, tagLabels, kTagDataEndLabel, dataStart + 1,
                                           std::numeric_limits<qint64>::max());
            // "DataEnd" lies one packet period after the last packet: the packets from
            // "DataStart" up to it, to the nearest packet.
            if (stop >= 0)
                end = std::min<qint64>(n, first + (tagTimes.at(stop) - dataStart + kEntryTicks / 2) / kEntryTicks);
        }
        averageTemperatureBlocks(temperature, first, end);
    }
}

void invertAdc(GenericSignalSet &set)
{
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (!set.times[slot] || set.times[slot]->size() <= 2 || !set.adc[slot])
            continue;
        for (qint16 &s : *set.adc[slot])
            s = s == std::numeric_limits<qint16>::min() ? s : qint16(-s);
    }
}

qint64 rangeStartTicks(const QDateTime &moment)
{
    return ticksFromMs(msSinceDeviceEpoch(moment));
}

qint64 rangeEndTicks(const QDateTime &moment)
{
    const qint64 scaled = msSinceDeviceEpoch(moment) * 4096;
    // Scaling before dividing keeps the millisecond: 1 ms gives 4096 / 1000 = 4 rest 96, rounded
    // up to 5 ticks.
    return scaled / 1000 + (scaled % 1000 > 0 ? 1 : 0);
}

QDateTime roundUpToSecond(const QDateTime &moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    // Adding 999 ms before truncating rounds up: 1500 ms gives 2000, and 2000 stays 2000.
    return QDateTime::fromMSecsSinceEpoch((ms + 999) / 1000 * 1000);
}
