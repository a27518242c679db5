#pragma once

#include "signal/powerband.h"

#include <QByteArray>
#include <QDataStream>
#include <QVector>
#include <QtEndian>
#include <QtGlobal>

// WAV (RIFF, PCM) files of 16-bit samples. The caller opens the file, writes the header
// for the number of frames it is about to write, then the frames with one of the
// writers, then closes the file. Every function returns 0, or -1 when the stream has no
// writable device, a write fails, or the series are shorter than the frames need (then
// nothing is written).

// The 44 header bytes, little-endian.
QByteArray wavHeader(quint32 sampleRate, quint16 channels, quint32 frames, quint16 bits = 16);
int writeWavHeader(QDataStream &stream, quint32 sampleRate, quint16 channels, quint32 frames,
                   quint16 bits = 16);

// "_1.wav": 256 frames/s, one channel: every ADC sample.
int writeAdcWav(QDataStream &stream, const QVector<qint16> &adc);

// "_2.wav": 16 frames/s, five channels: accelX, accelY, accelZ, scaled temperature,
// activity; four frames per packet (accelZ.size() / 4 packets), the per-packet values held
// over the packet's four frames.
int writeMotionWav(QDataStream &stream, const QVector<qint16> &temperature, const QVector<qint16> &accelX,
                   const QVector<qint16> &accelY, const QVector<qint16> &accelZ,
                   const QVector<qint16> &activity);
// The temperature channel of "_2.wav": sensor byte x 370.3 - 15335 (temperature holds the
// byte x 16); outside the 16-bit range it is -32768.
qint16 motionWavTemperature(qint16 temperature);

// "_EEG.wav": one frame a second, ten channels: the band levels in band order.
int writeBandPowerWav(QDataStream &stream, const BandLevelInputs &levels, int count);

// "_ECG.wav" from HRV series read back: frame i = entry i of each series, for every rr entry.
int writeHrvWavSamples(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                       const QVector<qint16> &sdnn, const QVector<qint16> &hfPower,
                       const QVector<qint16> &lhRatio);

// Buffers 16-bit samples in little-endian order and writes them to a stream in blocks;
// used by every WAV sample writer (and by others that append frames after a header).
class WavSampleWriter {
public:
    explicit WavSampleWriter(QDataStream &stream);
    void append(qint16 sample)
    {
        if (m_fill == BufferSamples)
            flushBuffer();
        m_buffer[m_fill++] = qToLittleEndian(sample);
    }
    // Writes what is buffered and flushes the device; 0, or -1 if any write failed.
    int finish();

private:
    static constexpr int BufferSamples = 8192;
    void flushBuffer();

    QDataStream &m_stream;
    qint16 m_buffer[BufferSamples];
    int m_fill = 0;
    bool m_failed = false;
};
