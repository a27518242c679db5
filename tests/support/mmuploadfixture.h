#pragma once

#include "convert/mmupload.h"
#include "files/sensordatapayload.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

// Memory-module contents with distinct values per packet, what an upload of them must
// write, and an upload UI that answers from a script and records what it was shown.

constexpr qint64 kTicksPerSecond = 4096;
constexpr qint64 kPacket = 1024;
// 2012-09-28 09:00:00.000 local: one hour after the device epoch.
constexpr qint64 kNineOClock = 3600 * kTicksPerSecond;

// The packet of seed s: ADC samples, temperature and accelerometer values that differ
// from packet to packet (the motion is lively enough to give activity levels).
inline SensorDataPayload seededPacket(int seed, qint64 time, quint8 pdn, bool shortForm = false)
{
    SensorDataPayload p;
    p.time = time;
    p.pdn = pdn;
    p.flags = shortForm ? SensorDataPayload::kShortPacketFlag : 0;
    p.sampleCount = shortForm ? SensorDataPayload::kShortSamples : SensorDataPayload::kFullSamples;
    for (int j = 0; j < p.sampleCount; ++j)
        p.adc[j] = qint16(((seed * 131 + j * 17) % 4000 - 2000) * 4);  // marker bits clear
    p.temperature = quint8(60 + seed % 40);
    p.accelX = qint8((seed * 37) % 101 - 50);
    p.accelY = qint8((seed * 53) % 91 - 45);
    for (int k = 0; k < SensorDataPayload::kAccelZCount; ++k)
        p.accelZ[k] = qint8(64 + ((seed * 4 + k) * 29) % 41 - 20);
    p.rfValue = quint8(seed % 250);
    return p;
}

// As the module stores it: without the type byte.
inline QByteArray storedPacket(const SensorDataPayload &p)
{
    return p.encode().mid(1);
}

// Builds a module packet by packet and notes which packets the file must hold, in
// file order.
class ModuleBuilder {
public:
    explicit ModuleBuilder(qint64 firstTime, quint8 pdn = 9) : m_clock(firstTime), m_pdn(pdn) {}

    // n packets of the module's sensor, one packet period apart, all in the file.
    ModuleBuilder &packets(int n)
    {
        for (int i = 0; i < n; ++i) {
            stored.append(storedPacket(seededPacket(m_seed, m_clock, m_pdn)));
            layout.append(m_seed);
            fileSeeds.append(m_seed++);
            m_clock += kPacket;
        }
        return *this;
    }
    // One packet in the short form (62 ADC samples), in the file.
    ModuleBuilder &shortPacket()
    {
        stored.append(storedPacket(seededPacket(m_seed, m_clock, m_pdn, true)));
        layout.append(m_seed);
        fileSeeds.append(m_seed++);
        m_clock += kPacket;
        return *this;
    }
    // The sensor clock moves by `ticks` before the next packet: a jump of the clock that
    // the file does not show.
    ModuleBuilder &jump(qint64 ticks)
    {
        m_clock += ticks;
        return *this;
    }
    // `packets` packet periods without a packet: a gap the file fills.
    ModuleBuilder &gap(int packets)
    {
        m_clock += packets * kPacket;
        layout.insert(layout.size(), packets, -1);
        return *this;
    }
    // n packets that are not in the file: of another sensor, or `back` ticks before the
    // last packet (the clock goes on where it was afterwards).
    ModuleBuilder &foreign(int n, quint8 pdn)
    {
        for (int i = 0; i < n; ++i)
            stored.append(storedPacket(seededPacket(1000 + i, m_clock, pdn)));
        return *this;
    }
    ModuleBuilder &goingBack(int n, qint64 back)
    {
        for (int i = 0; i < n; ++i)
            stored.append(storedPacket(seededPacket(2000 + i, m_clock - kPacket - back + i * kPacket, m_pdn)));
        return *this;
    }
    ModuleBuilder &raw(const QByteArray &slot)
    {
        stored.append(slot);
        return *this;
    }

    QVector<QByteArray> stored;
    QVector<int> fileSeeds;
    QVector<int> layout;  // the file's packets: seeds, -1 for a packet that fills a gap

private:
    qint64 m_clock;
    quint8 m_pdn;
    int m_seed = 0;
};

// The signals a file must hold for packets of the given seeds, after `entries` made-up
// packets (and `adcZeros`, `zZeros` samples) in front.
struct ExpectedSignals {
    QVector<int> adc, x, y, z, temperature;
};

inline ExpectedSignals expectedSignals(const QVector<int> &seeds, int entries, int adcZeros, int zZeros)
{
    ExpectedSignals e;
    e.adc.fill(0, adcZeros);
    e.z.fill(0, zZeros);
    e.x.fill(0, entries);
    e.y.fill(0, entries);
    e.temperature.fill(1024, entries);
    for (int s : seeds) {
        const SensorDataPayload p = seededPacket(s, 0, 9);
        for (int j = 0; j < p.sampleCount; ++j)
            e.adc.append(p.adc[j]);
        for (int k = 0; k < SensorDataPayload::kAccelZCount; ++k)
            e.z.append(p.accelZ[k] * 256);
        e.x.append(p.accelX * 256);
        e.y.append(p.accelY * 256);
        e.temperature.append(p.temperature * 16);
    }
    return e;
}

// A tag file "E<origin>_TAG.txt" in `dir` with lines "<seconds>\t<label>" after its
// first line; origin as yyyyMMdd_hhmmss.
inline QString writeTagFile(const QString &dir, const QString &origin, const QStringList &lines)
{
    const QString path = dir + QStringLiteral("/E") + origin + QStringLiteral("_TAG.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QByteArray text = "0.000\tS" + origin.toLatin1() + "\r\n";
    for (const QString &l : lines)
        text += l.toUtf8() + "\r\n";
    f.write(text);
    return path;
}

// Answers the dialog from its script and records what the upload showed.
class ScriptedUploadUi : public MmUploadUi {
public:
    // The script.
    bool cancel = false;
    QString outDir;      // joined with the proposed name; empty: the working directory
    QString tagFile;
    bool useProfile = false;
    int abortAtPackets = -1;  // Abort once the progress has shown this many packets

    // What was shown, in order of the calls.
    QStringList calls;
    QString proposedName;
    int minimum = -1;
    int maximum = -1;
    int viewerPdn = -1;
    QString tagStatus;
    QStringList statuses;
    QList<int> progress;
    int liveSamples = 0;
    int batchPackets = 0;  // packets fed in batches
    QString finalStatus;

    bool runOptions(const QString &name, int min, int max, Options *options) override
    {
        calls << QStringLiteral("options");
        proposedName = name;
        minimum = min;
        maximum = max;
        if (cancel)
            return false;
        options->outputPath = outDir.isEmpty() ? name : outDir + QLatin1Char('/') + name;
        options->tagFile = tagFile;
        options->useProfile = useProfile;
        return true;
    }
    void createPostureViewer(quint8 pdn) override
    {
        calls << QStringLiteral("viewer");
        viewerPdn = pdn;
    }
    void showUpload(const QString &status) override
    {
        calls << QStringLiteral("upload");
        tagStatus = status;
    }
    void showPostureViewer() override { calls << QStringLiteral("show viewer"); }
    void addLiveSamples(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        if (x.size() == 1 && y.size() == 1 && z.size() == 4)
            ++liveSamples;
    }
    void loadPackets(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        if (y.size() == x.size() && z.size() == 4 * x.size())
            batchPackets += int(x.size());
    }
    void setProgress(int value) override { progress << value; }
    void setStatus(const QString &text) override { statuses << text; }
    void processEvents() override {}
    bool abortRequested() const override
    {
        return abortAtPackets >= 0 && !progress.isEmpty() && progress.last() >= abortAtPackets;
    }
    void finish(const QString &status) override
    {
        calls << QStringLiteral("finish");
        finalStatus = status;
    }
};
