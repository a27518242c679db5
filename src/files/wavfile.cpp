/*
 * Writes 16-bit PCM WAV data: a 44-byte RIFF header, then interleaved frames built from parallel
 * sample series. Each writer first checks the stream and the series lengths, so nothing is written
 * when either fails. It then passes samples to a WavSampleWriter, which buffers them in
 * little-endian order, remembers the first failed write and reports it once from finish. The
 * longer writers show a delayed progress dialog that is stepped every so many samples. The header
 * is written on its own, before the frames, and must carry the frame count that the writer will
 * produce.
 */
#include "files/wavfile.h"

#include "platform/progress.h"

#include <QFileDevice>
#include <QIODevice>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const char AdcWavLabel[] = "Writing 1st WAV file";
const char MotionWavLabel[] = "Writing 2nd WAV file";
const char BandPowerWavLabel[] = "Writing EEG EDF file";

// Each writer checks this first: the stream needs a device that is open for writing and must have
// no earlier stream error.
bool writable(const QDataStream &stream)
{
    return stream.device() && stream.device()->isWritable() && stream.status() == QDataStream::Ok;
}

// Shown only once the writing has lasted this long.
constexpr int kProgressDelayMs = 2000;

// The writers' progress: no cancel button, shown only for work that takes a while.
std::unique_ptr<Progress> writerProgress(const char *label, int maximum)
{
    Progress::Spec spec;
    spec.label = QString::fromLatin1(label);
    spec.minimum = 0;
    spec.maximum = maximum;
    spec.minimumDurationMs = kProgressDelayMs;
    return Progress::create(spec);
}

// Does nothing without a progress object, so the writers can step unconditionally.
void step(Progress *progress, int value)
{
    if (!progress)
        return;
    progress->setValue(value);
    progress->processEvents();
}

void putLe16(char *p, quint16 v) { qToLittleEndian(v, p); }
void putLe32(char *p, quint32 v) { qToLittleEndian(v, p); }

}

QByteArray wavHeader(quint32 sampleRate, quint16 channels, quint32 frames, quint16 bits)
{
    // Products in unsigned 32-bit arithmetic, as the format's fields are.
    const quint32 blockAlign = quint32(channels) * bits / 8;
    // For the motion file (16 frames/s, 5 channels, 16 bits): blockAlign 10 and byteRate 160; 100
    // frames give 1000 data bytes.
    const quint32 byteRate = sampleRate * channels * bits / 8;
    const quint32 dataBytes = frames * channels * bits / 8;

    QByteArray h(44, '\0');
    char *p = h.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data, e.g. 1036 for 1000 data bytes.
    putLe32(p + 4, dataBytes + 36);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // A fmt chunk of 16 bytes with format 1, which is plain PCM.
    putLe32(p + 16, 16);
    putLe16(p + 20, 1);
    putLe16(p + 22, channels);
    putLe32(p + 24, sampleRate);
    putLe32(p + 28, byteRate);
    putLe16(p + 32, quint16(blockAlign));
    putLe16(p + 34, bits);
    std::memcpy(p + 36, "data", 4);
    putLe32(p + 40, dataBytes);
    return h;
}

int writeWavHeader(QDataStream &stream, quint32 sampleRate, quint16 channels, quint32 frames, quint16 bits)
{
    if (!writable(stream))
        return -1;
    const QByteArray h = wavHeader(sampleRate, channels, frames, bits);
    if (stream.writeRawData(h.constData(), int(h.size())) != h.size())
        return -1;
    return stream.status() == QDataStream::Ok ? 0 : -1;
}

WavSampleWriter::WavSampleWriter(QDataStream &stream) : m_stream(stream)
{
    // A writer made on an unwritable stream is failed from the start: its appends only fill the
    // buffer, and finish returns -1.
    m_failed = !writable(stream);
}

void WavSampleWriter::flushBuffer()
{
    // Once the writer has failed, buffered samples are dropped instead of written. The fill resets
    // either way, so append can go on without overrunning the buffer.
    if (m_fill > 0 && !m_failed) {
        const int bytes = m_fill * int(sizeof(qint16));
        if (m_stream.writeRawData(reinterpret_cast<const char *>(m_buffer), bytes) != bytes
            || m_stream.status() != QDataStream::Ok)
            m_failed = true;
    }
    m_fill = 0;
}

int WavSampleWriter::finish()
{
    flushBuffer();
    // A file device keeps a buffer of its own: a full disk only shows when it is flushed.
    if (!m_failed) {
        if (auto *file = qobject_cast<QFileDevice *>(m_stream.device())) {
            if (!file->flush() || file->error() != QFileDevice::NoError)
                m_failed = true;
        }
    }
    return m_failed ? -1 : 0;
}

int writeAdcWav(QDataStream &stream, const QVector<qint16> &adc)
{
    if (!writable(stream))
        return -1;
    const int n = int(adc.size());
    auto progress = writerProgress(AdcWavLabel, n);
    WavSampleWriter out(stream);
    for (int i = 0; i < n; ++i) {
        // The progress moves once per 2000 samples, so the dialog costs little per sample.
        if (i % 2000 == 0)
            step(progress.get(), i);
        out.append(adc[i]);
    }
    // On a failure partway through, the blocks already written stay in the stream, and only -1
    // reports it.
    return out.finish();
}

qint16 motionWavTemperature(qint16 temperature)
{
    // In extended precision, truncated toward zero; out of range is the lowest value.
    const long double v = std::trunc((long double)temperature * (long double)370.3 * 0.0625L - 15335.0L);
    // For temperature 400 (sensor byte 25): 25 × 370.3 − 15335 = −6077.5, truncated toward zero to
    // −6077.
    if (v < -32768.0L || v > 32767.0L)
        return -32768;
    return qint16(v);
}

int writeMotionWav(QDataStream &stream, const QVector<qint16> &temperature, const QVector<qint16> &accelX,
                   const QVector<qint16> &accelY, const QVector<qint16> &accelZ,
                   const QVector<qint16> &activity)
{
    // accelZ holds four samples per packet and the other series one per packet. For example, 10
    // accelZ samples make 2 packets and 8 frames, and the 2 leftover samples are never written.
    const qsizetype packets = accelZ.size() / 4;
    if (!writable(stream) || temperature.size() < packets || accelX.size() < packets
        || accelY.size() < packets || activity.size() < packets)
        return -1;
    auto progress = writerProgress(MotionWavLabel, int(temperature.size()));
    WavSampleWriter out(stream);
    for (qsizetype i = 0; i < packets; ++i) {
        if (i % 100 == 0)
            step(progress.get(), int(i));
        const qint16 t = motionWavTemperature(temperature[i]);
        // Each packet's X, Y, temperature and activity repeat across its four frames; only Z
        // changes from frame to frame.
        for (int j = 0; j < 4; ++j) {
            out.append(accelX[i]);
            out.append(accelY[i]);
            out.append(accelZ[4 * i + j]);
            out.append(t);
            out.append(activity[i]);
        }
    }
    return out.finish();
}

int writeBandPowerWav(QDataStream &stream, const BandLevelInputs &levels, int count)
{
    if (!writable(stream) || count < 0)
        return -1;
    // A null band or a band shorter than count refuses the whole file before any byte is written.
    for (const QVector<qint16> *band : levels)
        if (!band || band->size() < count)
            return -1;
    auto progress = writerProgress(BandPowerWavLabel, count);
    WavSampleWriter out(stream);
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)
            step(progress.get(), i);
        // Channel order within a frame is the iteration order of levels.
        for (const QVector<qint16> *band : levels)
            out.append((*band)[i]);
    }
    return out.finish();
}

int writeHrvWavSamples(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                       const QVector<qint16> &sdnn, const QVector<qint16> &hfPower,
                       const QVector<qint16> &lhRatio)
{
    // The frame count comes from rr, and entries beyond it in the other series are ignored.
    const qsizetype n = rr.size();
    if (!writable(stream) || rPeak.size() < n || sdnn.size() < n || hfPower.size() < n || lhRatio.size() < n)
        return -1;
    WavSampleWriter out(stream);
    for (qsizetype i = 0; i < n; ++i) {
        out.append(rr[i]);
        out.append(rPeak[i]);
        out.append(sdnn[i]);
        out.append(hfPower[i]);
        out.append(lhRatio[i]);
    }
    return out.finish();
}
