// The live display's model: decoding, the rolling buffers, the spectrum and its timing,
// the trace geometry and the spectrogram columns.
#include "live/livedisplaymodel.h"

#include "files/rawfile.h"
#include "livesignal.h"

#include <QtTest>

#include <vector>

namespace {

// The views of the live display's form, as geometries in the window.
const QRect kSignalView(30, 30, 401, 141);
// The accelerometer view; as slowTraceSweep shows, its 141-pixel width takes 90 values a sweep at
// 139/90 pixels a step.
const QRect kAccelView(445, 30, 141, 101);
// The temperature view: 81 pixels high, which clampedAtTheEdges reads as 79 drawable pixels around
// midY 378.
const QRect kTemperatureView(445, 339, 141, 81);
// The spectrogram view; cells are two pixels wide and column 1 starts at its left edge 30.
const QRect kSpectrogramView(30, 200, 402, 226);

// Every switch up, so every buffer and the spectrum frame take each packet.
LiveDisplayModel::Switches allOn()
{
    LiveDisplayModel::Switches on;
    on.temperature = on.x = on.y = on.z = on.spectrogram = true;
    return on;
}

// Decodes and buffers one packet the way the window does.
void feed(LiveDisplayModel &m, const SensorDataPayload &p, const LiveDisplayModel::Switches &on, bool invert = false)
{
    const QByteArray bytes = p.encode();
    // QVERIFY in a helper returns only from the helper, so a failed decode is reported but the
    // calling test goes on.
    QVERIFY(m.decodePacket(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size()));
    m.updateBuffers(on);
    m.scaleSamples(invert);
}

// Writes the given high and low bytes into ADC sample index of an encoded synthetic packet and
// decodes it back, so that exact byte pair reaches the model's decoder.
SensorDataPayload withSample(int index, quint8 high, quint8 low)
{
    SensorDataPayload p = SyntheticSensor().packet(0);
    QByteArray bytes = p.encode();
    bytes[SensorDataPayload::kAdcOffset + 2 * index] = char(high);
    bytes[SensorDataPayload::kAdcOffset + 2 * index + 1] = char(low);
    SensorDataPayload::decode(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size(), &p);
    return p;
}

// Coordinates come from float steps: equal to well under a thousandth of a pixel.
bool near(double a, double b)
{
    return qAbs(a - b) < 1e-3;
}

SensorDataPayload withTemperature(quint8 b)
{
    SensorDataPayload p = SyntheticSensor().packet(0);
    p.temperature = b;
    return p;
}

}

class TestLiveDisplayModel : public QObject {
    Q_OBJECT
private slots:
    void rollingBuffer_data();
    void rollingBuffer();
    void zBufferKeepsPacketsWhole();
    void samples_data();
    void samples();
    void temperatureFilter_data();
    void temperatureFilter();
    void temperatureTraceTruncatesTowardZero();
    void shortPacketReadInItsLayout();
    void otherPayloadsChangeNothing_data();
    void otherPayloadsChangeNothing();
    void postureSamples();
    void spectrumTiming();
    void spectrumFrameJoinsAcrossAPause();
    void spectrogramColumnsWrap();
    void spectrogramCells();
    void spectrogramColours_data();
    void spectrogramColours();
    void signalSweepWraps_data();
    void signalSweepWraps();
    void signalJoinsThePreviousPacket();
    void clampedAtTheEdges();
    void slowTraceSweep();
    void zSweepStartsFromItsOwnValues();
    void labels_data();
    void labels();
};

// RollingBuffer<90> counts only the current sweep: the 91st append starts again at slot 0 and
// count falls to 1, while later slots keep the previous sweep's values; after 181 appends slot 0
// holds 181 and slot 1 still holds 92.
void TestLiveDisplayModel::rollingBuffer_data()
{
    QTest::addColumn<int>("appends");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("slot0");
    QTest::addColumn<int>("slot1");

    // Value v is the v-th append.
    QTest::newRow("first") << 1 << 1 << 1 << 0;
    QTest::newRow("89th") << 89 << 89 << 1 << 2;
    QTest::newRow("90th fills the last slot") << 90 << 90 << 1 << 2;
    QTest::newRow("91st starts again at slot 0") << 91 << 1 << 91 << 2;
    QTest::newRow("181st") << 181 << 1 << 181 << 92;
}

void TestLiveDisplayModel::rollingBuffer()
{
    QFETCH(int, appends);
    QFETCH(int, count);
    QFETCH(int, slot0);
    QFETCH(int, slot1);
    RollingBuffer<90> b;
    for (int v = 1; v <= appends; ++v)
        b.append(v);
    QCOMPARE(b.count(), count);
    QCOMPARE(b.values()[0], slot0);
    QCOMPARE(b.values()[1], slot1);
    // The newest value sits at index count - 1.
    QCOMPARE(b.values()[count - 1], appends);
}

void TestLiveDisplayModel::zBufferKeepsPacketsWhole()
{
    LiveDisplayModel m;
    LiveDisplayModel::Switches on;
    on.z = true;
    const SyntheticSensor sensor;
    // Each packet adds its four Z values: 90 packets fill the 360 slots, and packet 90 starts a
    // new sweep with count 4, leaving packet 1's first value at slot 4.
    for (int n = 0; n < 90; ++n)
        feed(m, sensor.packet(n), on);
    QCOMPARE(m.zTrace().count(), 360);
    feed(m, sensor.packet(90), on);
    QCOMPARE(m.zTrace().count(), 4);
    const SensorDataPayload p = sensor.packet(90);
    for (int j = 0; j < 4; ++j)
        QCOMPARE(m.zTrace().values()[j], int(p.accelZ[j]));
    QCOMPARE(m.zTrace().values()[4], int(sensor.packet(1).accelZ[0]));
    // Buttons that are up leave their buffers alone.
    QCOMPARE(m.xTrace().count(), 0);
    QCOMPARE(m.temperatureTrace().count(), 0);
    QCOMPARE(m.fftFill(), 0);
}

// A sample is the signed big-endian pair high:low; shown is raw times the zoom factor, cut toward
// zero and negated in int when inverted, so -32768 becomes 32768 rather than wrapping.
void TestLiveDisplayModel::samples_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("zoomSlider");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("shown");

    QTest::newRow("0x80 0x00") << 5 << 0x80 << 0x00 << 0 << false << -32768 << -32768;
    QTest::newRow("0x7F 0xFF") << 5 << 0x7F << 0xFF << 0 << false << 32767 << 32767;
    QTest::newRow("inverted -32768 does not wrap") << 5 << 0x80 << 0x00 << 0 << true << -32768 << 32768;
    // Slider 100 on -100..100 is factor 26: 1001 * 26 = 26026; slider -100 is 0.2: 200.2 is cut to
    // 200, and the inverted -200.2 is cut to -200.
    QTest::newRow("zoom 26") << 5 << 0x03 << 0xE9 << 100 << false << 1001 << 26026;
    QTest::newRow("zoom 0.2 truncates") << 5 << 0x03 << 0xE9 << -100 << false << 1001 << 200;
    QTest::newRow("inverted zoom 0.2 truncates toward zero") << 5 << 0x03 << 0xE9 << -100 << true << 1001 << -200;
    // 0x0103 = 259: the trace keeps sample 0's low two bits; only the spectrum frame clears them.
    QTest::newRow("sample 0 keeps its marker bits") << 0 << 0x01 << 0x03 << 0 << false << 259 << 259;
}

void TestLiveDisplayModel::samples()
{
    QFETCH(int, index);
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, zoomSlider);
    QFETCH(bool, invert);
    QFETCH(int, raw);
    QFETCH(int, shown);
    LiveDisplayModel m;
    m.setZoomRange(-100, 100);
    m.setZoom(zoomSlider);
    feed(m, withSample(index, quint8(high), quint8(low)), LiveDisplayModel::Switches(), invert);
    QCOMPARE(m.rawSamples()[index], raw);
    QCOMPARE(m.shownSamples()[index], shown);
}

void TestLiveDisplayModel::temperatureFilter_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("packets");
    QTest::addColumn<double>("expected");

    // Each packet moves the filter an eighth of the way from its value toward 113 * byte - 4680,
    // starting at 4500: byte 100 aims at 6620, giving 3937.5 + 827.5 = 4765; byte 0 gives 3937.5 -
    // 585 = 3352.5.
    QTest::newRow("byte 100 once from 4500") << 100 << 1 << 4765.0;
    QTest::newRow("byte 0 once") << 0 << 1 << 3352.5;
    QTest::newRow("byte 255 once") << 255 << 1 << 6954.375;
    // A second packet starts from 4765.
    QTest::newRow("byte 100 twice") << 100 << 2 << 4765.0 * 0.875 + 0.125 * 6620.0;
}

void TestLiveDisplayModel::temperatureFilter()
{
    QFETCH(int, byte);
    QFETCH(int, packets);
    QFETCH(double, expected);
    LiveDisplayModel m;
    QCOMPARE(m.temperature(), 4500.0f);
    for (int n = 0; n < packets; ++n)
        feed(m, withTemperature(quint8(byte)), LiveDisplayModel::Switches());
    QVERIFY2(qAbs(double(m.temperature()) - expected) < 1e-3, qPrintable(QString::number(double(m.temperature()))));
}

void TestLiveDisplayModel::temperatureTraceTruncatesTowardZero()
{
    // Byte 0 is -46.80 degrees: after 35 packets the filter is within 1 % of the way there,
    // and below zero the trace's values are cut toward zero.
    LiveDisplayModel m;
    LiveDisplayModel::Switches on;
    on.temperature = true;
    for (int n = 0; n < 35; ++n)
        feed(m, withTemperature(0), on);
    // The remaining distance shrinks by 0.875 a packet; 0.875^35 is about 0.0093, just under 1 %.
    const double remaining = double(m.temperature()) - (-4680.0);
    QVERIFY(remaining > 0.0 && remaining < 0.01 * (4500.0 + 4680.0));
    QVERIFY(m.temperature() < 0.0f);
    QCOMPARE(m.temperatureTrace().values()[34], int(std::trunc(m.temperature())));
}

void TestLiveDisplayModel::shortPacketReadInItsLayout()
{
    const SyntheticSensor sensor;
    // The second argument asks for the short form, which encodes to kShortSize bytes and carries
    // 62 samples.
    const SensorDataPayload p = sensor.packet(7, true);
    const QByteArray bytes = p.encode();
    QCOMPARE(bytes.size(), SensorDataPayload::kShortSize);
    LiveDisplayModel m;
    feed(m, p, allOn());
    QCOMPARE(m.sampleCount(), 62);
    QCOMPARE(m.accelX(), int(p.accelX));
    QCOMPARE(m.accelY(), int(p.accelY));
    for (int j = 0; j < 4; ++j)
        QCOMPARE(m.accelZ()[j], int(p.accelZ[j]));
    QCOMPARE(m.rfValue(), p.rfValue);
    // The filter over the short layout's temperature byte must match the full-form rule from 4500.
    QCOMPARE(m.temperature(), float(0.875 * 4500.0 + 0.125 * (113.0 * p.temperature - 4680.0)));
    QCOMPARE(m.rawSamples()[61], int(p.adc[61]));
    // The spectrum frame grows by 62, not 64, for a short packet.
    QCOMPARE(m.fftFill(), 62);
    // The signal trace draws 62 segments for it.
    QCOMPARE(m.traceStep(LiveDisplayModel::SignalTrace, kSignalView).segments.size(), 62);
}

// Payloads the decoder must reject: lengths other than the full and short ones, types 2 and 0, and
// a whole 1024-byte record.
void TestLiveDisplayModel::otherPayloadsChangeNothing_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("type");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("100 bytes") << 100 << 1;
    QTest::newRow("144 bytes") << 144 << 1;
    QTest::newRow("146 bytes") << 146 << 1;
    QTest::newRow("type 2") << 145 << 2;
    QTest::newRow("short form of type 0") << 141 << 0;
    QTest::newRow("whole record") << 1024 << 1;
}

void TestLiveDisplayModel::otherPayloadsChangeNothing()
{
    QFETCH(int, length);
    QFETCH(int, type);
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    feed(m, sensor.packet(0), allOn());
    const float temperature = m.temperature();
    const std::vector<int> samples(m.rawSamples(), m.rawSamples() + 64);

    // Another sensor's packet, so any field a rejected decode wrote would differ from packet 0's.
    QByteArray bad = SyntheticSensor(99).packet(5).encode();
    // resize pads the packet with 0x7F or cuts it, and then byte 0 gets the type under test.
    bad.resize(length, char(0x7F));
    if (length > 0)
        bad[0] = char(type);
    QVERIFY(!m.decodePacket(reinterpret_cast<const quint8 *>(bad.constData()), bad.size()));
    QCOMPARE(m.temperature(), temperature);
    QCOMPARE(m.rfValue(), sensor.packet(0).rfValue);
    QCOMPARE(m.sampleCount(), 64);
    QCOMPARE(std::vector<int>(m.rawSamples(), m.rawSamples() + 64), samples);
    // viewerX still holds the accepted packet's X.
    QCOMPARE(m.viewerX().first(), accelByteToRaw(sensor.packet(0).accelX));
}

// Posture bytes become shorts for the viewer: 127 and -128 land on the ends of the short range,
// -127 on -32767, and 1 and -1 on 258 and -258.
void TestLiveDisplayModel::postureSamples()
{
    SensorDataPayload p = SyntheticSensor().packet(3);
    p.accelX = 127;
    p.accelY = -128;
    const qint8 z[4] = {-127, 0, 1, -1};
    std::copy(z, z + 4, p.accelZ);
    LiveDisplayModel m;
    feed(m, p, LiveDisplayModel::Switches());
    QCOMPARE(m.viewerX(), QVector<short>{32767});
    QCOMPARE(m.viewerY(), QVector<short>{-32768});
    QCOMPARE(m.viewerZ(), (QVector<short>{-32767, 0, 258, -258}));
}

// The first spectrum comes after 9 packets, then one every 4 packets: 9, 13, 17 and so on up to 29
// of 30.
void TestLiveDisplayModel::spectrumTiming()
{
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    m.setSpectrogramColumns(400);
    QList<int> spectra;
    std::vector<float> frameAtNine;
    for (int n = 1; n <= 30; ++n) {
        feed(m, sensor.packet(n - 1), allOn());
        if (m.spectrumReady()) {
            spectra << n;
            QVERIFY(!m.takeSpectrogramColumn(kSpectrogramView).isEmpty());
        }
        // Taking the column clears readiness, and packets between spectra never set it.
        QVERIFY(!m.spectrumReady());
    }
    QCOMPARE(spectra, (QList<int>{9, 13, 17, 21, 25, 29}));
}

void TestLiveDisplayModel::spectrumFrameJoinsAcrossAPause()
{
    // Spectrogram down for packets 1..10 and again from 20: the frame goes on with the
    // samples of packet 20, and the spectrum is that of the raw samples, whatever the zoom
    // and inversion of the trace.
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    m.setSpectrogramColumns(400);
    m.setZoomRange(-100, 100);
    m.setZoom(100);
    QList<int> spectra;
    for (int n = 1; n <= 26; ++n) {
        LiveDisplayModel::Switches on = allOn();
        // The spectrogram is off for packets 11..19 only.
        on.spectrogram = n <= 10 || n >= 20;
        feed(m, sensor.packet(n - 1), on, true);
        if (m.spectrumReady()) {
            spectra << n;
            if (n == 22) {
                std::vector<float> frame;
                // The expected frame is built from the listed packets' raw samples with sample 0's
                // two low bits cleared; it must equal the model's spectrum exactly, so the zoom
                // factor of 26 and the inversion never reach it.
                for (int packet : {5, 6, 7, 8, 9, 10, 20, 21})
                    for (int i = 0; i < 64; ++i)
                        frame.push_back(float(sensor.sample(qint64(packet - 1) * 64 + i) & (i == 0 ? ~3 : ~0)));
                std::vector<double> expected(DisplaySpectrum::BinCount);
                DisplaySpectrum().compute(frame.data(), 0.0, 8.0, expected.data());
                QCOMPARE(std::vector<double>(m.spectrum(), m.spectrum() + DisplaySpectrum::BinCount), expected);
                QVERIFY(m.spectrum()[20] > 255.0);  // the 10 Hz bin
            }
            m.takeSpectrogramColumn(kSpectrogramView);
        }
    }
    // Only spectrogram packets count toward the next four: after the spectrum at 9, packets 10,
    // 20, 21 and 22 give the next one, and 26 the one after.
    QCOMPARE(spectra, (QList<int>{9, 22, 26}));
}

void TestLiveDisplayModel::spectrogramColumnsWrap()
{
    // 200 columns: the spectra go to columns 1..200, then 0, 1, ...
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    m.setSpectrogramColumns(400);
    // 400 requested pixels make 200 columns, two pixels each, as the cell widths below show.
    QCOMPARE(m.spectrogramColumns(), 200);
    LiveDisplayModel::Switches on;
    on.spectrogram = true;
    QList<int> columns;
    for (int n = 0; columns.size() < 202; ++n) {
        feed(m, sensor.packet(n), on);
        if (m.spectrumReady()) {
            columns << m.spectrogramColumn();
            const QVector<SpectrogramCell> &cells = m.takeSpectrogramColumn(kSpectrogramView);
            // Column c's cells start at 30 + 2c - 2: column 1 at the left edge 30, column 200 at
            // 428.
            QCOMPARE(cells.first().rect.x(), 30.0 + 2 * m.spectrogramColumn() - 2);
        }
    }
    QCOMPARE(columns.mid(0, 2), (QList<int>{1, 2}));
    QCOMPARE(columns.mid(198, 4), (QList<int>{199, 200, 0, 1}));
}

void TestLiveDisplayModel::spectrogramCells()
{
    // With the highest bin at 16 (8 Hz), bins 2..16 fill the view's whole height; bin 2's
    // band is about the lowest 43 pixels.
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    m.setSpectrogramColumns(400);
    m.setShownBins(16);
    LiveDisplayModel::Switches on;
    on.spectrogram = true;
    for (int n = 0; n < 9; ++n)
        feed(m, sensor.packet(n), on);
    QVERIFY(m.spectrumReady());
    const QVector<SpectrogramCell> cells = m.takeSpectrogramColumn(kSpectrogramView);
    // Bins 2..16 make 15 cells, from the bottom band upward.
    QCOMPARE(cells.size(), 15);
    const double bottom = kSpectrogramView.y() + kSpectrogramView.height();
    QVERIFY(near(cells.first().rect.bottom(), bottom));
    QVERIFY(qAbs(cells.first().rect.height() - 42.8) < 0.1);
    QVERIFY(qAbs(cells.last().rect.top() - kSpectrogramView.y()) < 1e-3);
    for (int i = 1; i < cells.size(); ++i) {
        QVERIFY(cells[i].rect.top() < cells[i - 1].rect.top());
        // Each band reaches down to the truncated top of the one below it.
        QVERIFY(near(cells[i].rect.bottom(), std::trunc(cells[i - 1].rect.top())));
        QCOMPARE(cells[i].rect.width(), 2.0);
        QCOMPARE(cells[i].rect.x(), 30.0);  // column 1 at the view's left edge
    }
    // Nothing more to draw until the next spectrum.
    QVERIFY(m.takeSpectrogramColumn(kSpectrogramView).isEmpty());
}

void TestLiveDisplayModel::spectrogramColours_data()
{
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("gainSlider");

    QTest::newRow("10 Hz sine") << 4000.0 << 8.0f << 0;
    QTest::newRow("weak sine, gain 6") << 40.0 << 8.0f << 100;
    QTest::newRow("weak sine, gain 0.2") << 40.0 << 8.0f << -100;
    QTest::newRow("silence") << 0.0 << 8.0f << 0;
    QTest::newRow("scale 0") << 4000.0 << 0.0f << 0;
}

void TestLiveDisplayModel::spectrogramColours()
{
    QFETCH(double, amplitude);
    QFETCH(float, scale);
    QFETCH(int, gainSlider);
    SyntheticSensor sensor;
    sensor.amplitude = amplitude;
    LiveDisplayModel m;
    m.setSpectrogramColumns(400);
    m.setGainRange(-100, 100);
    m.setGain(gainSlider);
    m.setSpectrumScaling(scale, 0.0f);
    LiveDisplayModel::Switches on;
    on.spectrogram = true;
    for (int n = 0; n < 9; ++n)
        feed(m, sensor.packet(n), on);
    const QVector<SpectrogramCell> cells = m.takeSpectrogramColumn(kSpectrogramView);
    // Bins 2..256 make 255 cells.
    QCOMPARE(cells.size(), 255);
    const HsvColour darkest = levelColour(0.0, 255);
    QCOMPARE(darkest.hue, 255);
    QCOMPARE(darkest.value, 35);
    for (int i = 2; i <= 256; ++i) {
        const HsvColour c = cells[i - 2].colour;
        // Each cell is levelColour of the gain factor times its bin, with upper 255; the row names
        // give factor 6 for slider 100 and 0.2 for slider -100.
        QCOMPARE(c, levelColour(double(m.gainFactor()) * m.spectrum()[i], 255));
        // Silence, or a scale of 0, gives an all-zero spectrum and so the darkest colour in every
        // cell.
        if (amplitude == 0.0 || scale == 0.0f) {
            QCOMPARE(m.spectrum()[i], 0.0);
            QCOMPARE(c, darkest);
        }
    }
    if (amplitude == 4000.0 && scale != 0.0f) {
        // Bins are half a hertz apart, as the labels show (bin 16 is 8Hz), so bin 20 is the 10 Hz
        // sine's bin.
        QCOMPARE(cells[20 - 2].colour.hue, 0);  // 10 Hz: full red
        QCOMPARE(cells[20 - 2].colour.value, 255);
        QCOMPARE(cells[200 - 2].colour, darkest);  // far from it
    }
}

void TestLiveDisplayModel::signalSweepWraps_data()
{
    QTest::addColumn<int>("timeSpan");
    QTest::addColumn<int>("wrapSample");
    // 401 pixels wide: xStep = 399 / span, and the sample whose step passes 401 starts anew.
    QTest::newRow("4 s") << 1024 << 1030;
    // For span 256 xStep is about 1.5586: 257 steps reach 400.6 and 258 reach 402.1, past 401, so
    // sample 258 wraps; likewise for span 128, 129 * 3.117 = 402.1.
    QTest::newRow("0.5 s") << 128 << 129;
    QTest::newRow("1 s") << 256 << 258;
}

void TestLiveDisplayModel::signalSweepWraps()
{
    QFETCH(int, timeSpan);
    QFETCH(int, wrapSample);
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    m.setTimeSpan(timeSpan);
    // The step is worked in float, as near's comment says, so edge positions compare at float
    // precision.
    const double xStep = double(399.0f / float(timeSpan));
    int sample = 0;
    for (int n = 0; n < 40; ++n) {
        feed(m, sensor.packet(n), LiveDisplayModel::Switches());
        const TraceUpdate &u = m.traceStep(LiveDisplayModel::SignalTrace, kSignalView);
        // Until the wrap each packet draws its 64 segments inside the view.
        if (!u.clear) {
            QCOMPARE(u.segments.size(), 64);
            sample += 64;
            QVERIFY(u.segments.last().x2() <= 30.0 + 401.0);
            continue;
        }
        // On wrapping the update clears the view and keeps only the segments from the wrapping
        // sample on, so the number missing gives the sample's place in the packet.
        const int inPacket = 64 - int(u.segments.size());
        QCOMPARE(sample + inPacket + 1, wrapSample);
        // The wrapping sample's segment ends at the left edge, the next one leaves it.
        QVERIFY(near(u.segments[0].x1(), 30.0 - xStep));
        QCOMPARE(u.segments[0].x2(), 30.0);
        if (u.segments.size() > 1)
            QVERIFY(qAbs(u.segments[1].x2() - (30.0 + xStep)) < 1e-3);
        return;
    }
    QFAIL("the sweep never wrapped");
}

void TestLiveDisplayModel::signalJoinsThePreviousPacket()
{
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    feed(m, sensor.packet(0), LiveDisplayModel::Switches());
    const QLineF last = m.traceStep(LiveDisplayModel::SignalTrace, kSignalView).segments.last();
    feed(m, sensor.packet(1), LiveDisplayModel::Switches());
    const QLineF first = m.traceStep(LiveDisplayModel::SignalTrace, kSignalView).segments.first();
    // Each packet's first segment starts where the previous packet's last one ended, so the trace
    // has no gap where packets join.
    QCOMPARE(first.p1(), last.p2());
}

void TestLiveDisplayModel::clampedAtTheEdges()
{
    // Temperature 1500..4500 across 81 pixels: midY 339 + 39, 79 / 3000 pixels a unit.
    LiveDisplayModel m;
    LiveDisplayModel::Switches on;
    on.temperature = on.x = true;
    SensorDataPayload p = withTemperature(255);
    p.accelX = 127;
    feed(m, p, on);
    // Fed twice so the first segment joins two values, both past the range.
    feed(m, p, on);
    QVERIFY(m.temperatureTrace().values()[1] > 4500);
    const QLineF hot = m.traceStep(LiveDisplayModel::TemperatureTrace, kTemperatureView).segments.first();
    // A value past the range is drawn at midY ± 39.5: 378 - 39.5 = 338.5 at the top, 378 + 39.5 =
    // 417.5 at the bottom.
    QVERIFY(near(hot.y1(), 338.5));
    QVERIFY(near(hot.y2(), 338.5));
    QCOMPARE(hot.x1(), 445.0);
    QVERIFY(qAbs(hot.x2() - (445.0 + 139.0 / 90.0)) < 1e-4);
    // X clamps at 120, which at 99/240 pixels a unit is 49.5 above its midY of 79.
    const QLineF right = m.traceStep(LiveDisplayModel::XTrace, kAccelView).segments.first();
    QVERIFY(near(right.y2(), 30.0 + 49.0 - 49.5));  // 127 drawn as 120

    LiveDisplayModel cold;
    for (int n = 0; n < 12; ++n)
        feed(cold, withTemperature(0), on);
    // Twelve packets of byte 0 bring the filter below 1500.
    QVERIFY(cold.temperatureTrace().values()[11] < 1500);
    QVERIFY(near(cold.traceStep(LiveDisplayModel::TemperatureTrace, kTemperatureView).segments.first().y2(), 417.5));

    // The signal at full zoom runs off both edges.
    LiveDisplayModel loud;
    loud.setZoomRange(-100, 100);
    loud.setZoom(100);
    SensorDataPayload big = SyntheticSensor().packet(0);
    big.adc[1] = 1000;
    big.adc[2] = -1000;
    feed(loud, big, LiveDisplayModel::Switches());
    const QLineF swing = loud.traceStep(LiveDisplayModel::SignalTrace, kSignalView).segments[2];
    // The signal view's midY is 30 + 69 = 99; at zoom 26, samples of ±1000 clamp to ±69.5 around
    // it.
    QVERIFY(near(swing.y1(), 99.0 - 69.5));
    QVERIFY(near(swing.y2(), 99.0 + 69.5));
}

void TestLiveDisplayModel::slowTraceSweep()
{
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    LiveDisplayModel::Switches on;
    on.x = true;
    const double xStep = double(139.0f / 90.0f);
    // X takes one value a packet, so n counts sweep positions and step n ends at 445 + n * 139/90.
    for (int n = 0; n < 91; ++n) {
        feed(m, sensor.packet(n), on);
        const TraceUpdate &u = m.traceStep(LiveDisplayModel::XTrace, kAccelView);
        if (n == 89) {
            // The 90th value ends the sweep: the view is wiped.
            QVERIFY(u.clear);
            QVERIFY(u.segments.isEmpty());
        } else if (n == 90 || n == 0) {
            // The first value of a sweep is joined from left of the view.
            QVERIFY(!u.clear);
            QCOMPARE(u.segments.size(), 1);
            QVERIFY(qAbs(u.segments[0].x1() - (445.0 - xStep)) < 1e-4);
            QCOMPARE(u.segments[0].x2(), 445.0);
        } else {
            QVERIFY(!u.clear);
            QCOMPARE(u.segments.size(), 1);
            QVERIFY(qAbs(u.segments[0].x2() - (445.0 + xStep * n)) < 1e-3);
        }
    }
}

void TestLiveDisplayModel::zSweepStartsFromItsOwnValues()
{
    // The signal trace draws between Z packets; the first segment of a new Z sweep must
    // come from Z's own values, not from the signal's.
    const SyntheticSensor sensor;
    LiveDisplayModel m;
    LiveDisplayModel::Switches on;
    on.z = true;
    const QRect zView(445, 236, 141, 101);
    for (int n = 0; n < 90; ++n) {
        SensorDataPayload p = sensor.packet(n);
        p.adc[63] = 8000;  // the signal's last segment ends far above Z's range
        feed(m, p, on);
        const TraceUpdate u = m.traceStep(LiveDisplayModel::ZTrace, zView);
        m.traceStep(LiveDisplayModel::SignalTrace, kSignalView);
        QCOMPARE(u.clear, n == 89);
        // Z draws four segments a packet; the 90th packet clears the view and leaves one segment.
        QCOMPARE(u.segments.size(), n == 89 ? 1 : 4);
    }
    const int v358 = m.zTrace().values()[358];
    const int v359 = m.zTrace().values()[359];
    feed(m, sensor.packet(90), on);
    const TraceUpdate &u = m.traceStep(LiveDisplayModel::ZTrace, zView);
    QCOMPARE(u.segments.size(), 4);
    const double midY = 236 + 49;
    const double yScale = double(99.0f / 240.0f);
    // The new sweep's first segment joins the old sweep's last two values, 358 and 359, at the
    // left edge; the second joins values 0 and 1, with midY 285 and 99/240 pixels a unit.
    QVERIFY(qAbs(u.segments[0].y1() - (midY - yScale * v358)) < 1e-3);
    QVERIFY(qAbs(u.segments[0].y2() - (midY - yScale * v359)) < 1e-3);
    QCOMPARE(u.segments[0].x1(), 445.0);
    const int z0 = m.zTrace().values()[0];
    const int z1 = m.zTrace().values()[1];
    QVERIFY(qAbs(u.segments[1].y1() - (midY - yScale * z0)) < 1e-3);
    QVERIFY(qAbs(u.segments[1].y2() - (midY - yScale * z1)) < 1e-3);
}

void TestLiveDisplayModel::labels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // timeSpanText counts 256 samples a second and cuts: 1024 is 4s, 128 is 0s, 15360 is 60s;
    // shownBinsText halves the bin, so 256 is 128Hz.
    QTest::newRow("1024 samples") << LiveDisplayModel::timeSpanText(1024) << "4s";
    QTest::newRow("128 samples") << LiveDisplayModel::timeSpanText(128) << "0s";
    QTest::newRow("15360 samples") << LiveDisplayModel::timeSpanText(15360) << "60s";
    QTest::newRow("bin 256") << LiveDisplayModel::shownBinsText(256) << "128Hz";
    QTest::newRow("bin 16") << LiveDisplayModel::shownBinsText(16) << "8Hz";
}

void TestLiveDisplayModel::labels()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// QTEST_APPLESS_MAIN runs the tests with no application object.
QTEST_APPLESS_MAIN(TestLiveDisplayModel)
#include "tst_livedisplaymodel.moc"
