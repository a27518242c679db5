/*
 * Tests the raw sensor-file format at four levels: the SensorDataPayload byte layout in its full
 * and short forms, the frames written by writePacketToStream and read back by
 * readPacketFromStream, the 512-byte RawFileHeader, and the sample helpers takeMarkerBits and
 * accelByteToRaw. The tests show the frame layout: two 0x33 sync bytes, a two-byte big-endian
 * length counting the data code and the payload, the data code, the payload, and a two-byte
 * checksum equal to the sum of the data code and the payload bytes. readAll calls
 * readPacketFromStream until the stream ends and keeps every result, so a test can count exactly
 * what a damaged stretch costs.
 */
#include "files/rawfile.h"
#include "files/sensordatapayload.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

namespace {

// The payload is copied into the packet without a size check, so callers keep it within UcPacket's
// payload capacity.
QByteArray frameOf(quint8 dataCode, const QByteArray &payload)
{
    UcPacket p;
    p.dataCode = dataCode;
    p.length = quint16(payload.size());
    std::memcpy(p.payload, payload.constData(), size_t(payload.size()));
    return UcFrame::encode(p);
}

// The tail values are chosen so that the layout test can find them as raw bytes: accelX -5 is
// 0xFB, accelZ[0] -128 is 0x80 and rfValue is 0xC8.
SensorDataPayload samplePayload(bool shortForm)
{
    SensorDataPayload p;
    p.time = 0x0000123456789ALL;
    p.pdn = 7;
    p.flags = shortForm ? SensorDataPayload::kShortPacketFlag : 0x00;
    p.sampleCount = shortForm ? SensorDataPayload::kShortSamples : SensorDataPayload::kFullSamples;
    for (int i = 0; i < p.sampleCount; ++i)
        p.adc[i] = qint16(i * 1000 - 30000);
    p.temperature = 200;
    p.accelX = -5;
    p.accelY = 127;
    p.accelZ[0] = -128;
    p.accelZ[1] = 64;
    p.accelZ[2] = 0;
    p.accelZ[3] = -1;
    p.rfValue = 0xC8;
    return p;
}

// One readPacketFromStream result together with the packet that call filled.
struct Read {
    quint8 result;
    UcPacket packet;
};

// A frame cut short at the end gives End as its last entry (see truncatedLastFrame), after which
// the stream is at its end and the loop stops.
QList<Read> readAll(const QByteArray &bytes)
{
    QDataStream in(bytes);
    QList<Read> out;
    while (!in.atEnd()) {
        Read r;
        r.result = readPacketFromStream(r.packet, in);
        out.append(r);
    }
    return out;
}

}

class TestRawFile : public QObject {
    Q_OBJECT
private slots:
    void payloadRoundTrip_data();
    void payloadRoundTrip();
    void payloadLayout();
    void payloadDecodeOverwritesEverything_data();
    void payloadDecodeOverwritesEverything();
    void payloadRejectsForeign_data();
    void payloadRejectsForeign();
    void frameRoundTrip_data();
    void frameRoundTrip();
    void impossibleRecordNotWritten();
    void leadingGarbageSkipped();
    void syncAfterLoneSyncByte();
    void badChecksumCostsOneFrame();
    void zeroLengthField();
    void oversizedLengthFieldNeverOverflows();
    void truncatedLastFrame_data();
    void truncatedLastFrame();
    void headerOnlyFile();
    void headerFromStatus();
    void markerBits_data();
    void markerBits();
    void accelScaling_data();
    void accelScaling();
};

void TestRawFile::payloadRoundTrip_data()
{
    QTest::addColumn<bool>("shortForm");
    QTest::newRow("full") << false;
    QTest::newRow("short") << true;
}

void TestRawFile::payloadRoundTrip()
{
    QFETCH(bool, shortForm);
    const SensorDataPayload p = samplePayload(shortForm);
    const QByteArray bytes = p.encode();
    // Layout: the type at byte 0, a six-byte time at bytes 1-6, the PDN at 7, the flags at 8,
    // big-endian samples from 9, then eight tail bytes. Full: 9 + 64 * 2 + 8 = 145; short: 9 + 62
    // * 2 + 8 = 141.
    QCOMPARE(bytes.size(), shortForm ? 141 : 145);
    SensorDataPayload q;
    QVERIFY(SensorDataPayload::decode(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()), &q));
    QCOMPARE(q.time, p.time);
    QCOMPARE(q.pdn, p.pdn);
    QCOMPARE(q.flags, p.flags);
    QCOMPARE(q.isShortForm(), shortForm);
    // isShortForm and shortPacketFlag must agree with the flag written by samplePayload, in both
    // directions.
    QCOMPARE(q.shortPacketFlag(), shortForm);
    for (int i = 0; i < p.sampleCount; ++i)
        QCOMPARE(q.adc[i], p.adc[i]);
    QCOMPARE(q.temperature, p.temperature);
    QCOMPARE(q.accelX, p.accelX);
    QCOMPARE(q.accelY, p.accelY);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(q.accelZ[i], p.accelZ[i]);
    QCOMPARE(q.rfValue, p.rfValue);
}

void TestRawFile::payloadLayout()
{
    // Offsets of the short form: the tail moves up by four bytes.
    SensorDataPayload p = samplePayload(true);
    // 0x0137 has bit 8 (0x100) set, which is the fill flag, and low bits 0x37 & 3 = 3, which are
    // the marker bits. It is written high byte first, at bytes 9 and 10.
    p.adc[0] = qint16(0x0137);  // fill flag bit 8 set, marker bits 3
    const QByteArray b = p.encode();
    // The time 0x0000123456789A is stored big-endian in bytes 1-6, so byte 1 is its top byte 0x00
    // and byte 6 is 0x9A.
    QCOMPARE(quint8(b[0]), quint8(1));
    QCOMPARE(quint8(b[1]), quint8(0x00));
    QCOMPARE(quint8(b[6]), quint8(0x9A));
    QCOMPARE(quint8(b[7]), quint8(7));
    QCOMPARE(quint8(b[9]), quint8(0x01));
    QCOMPARE(quint8(b[10]), quint8(0x37));
    // In the short form the tail starts at 9 + 124 = 133: temperature, accelX, accelY, four accelZ
    // bytes (from 136), then rfValue at 140.
    QCOMPARE(quint8(b[133]), quint8(200));
    QCOMPARE(quint8(b[134]), quint8(0xFB));
    QCOMPARE(quint8(b[135]), quint8(127));
    QCOMPARE(quint8(b[136]), quint8(0x80));
    QCOMPARE(quint8(b[140]), quint8(0xC8));
    QCOMPARE(p.markerBits(), 3);
    QCOMPARE(p.fillFlag(), quint8(1));

    const QByteArray full = samplePayload(false).encode();
    // In the full form the same tail starts four bytes later, at 137, so accelZ[0] is at 140 and
    // rfValue at 144.
    QCOMPARE(quint8(full[137]), quint8(200));
    QCOMPARE(quint8(full[140]), quint8(0x80));
    QCOMPARE(quint8(full[144]), quint8(0xC8));
}

void TestRawFile::payloadDecodeOverwritesEverything_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("full form") << 145;
    QTest::newRow("short form") << 141;
}

// Bytes laid out by hand, decoded into a record that still holds another packet: every
// sample is read big-endian (sign and byte order at every position), and nothing of the
// earlier packet is left, not even the two samples a short form lacks.
void TestRawFile::payloadDecodeOverwritesEverything()
{
    QFETCH(int, length);
    const int samples = length == 145 ? 64 : 62;
    QByteArray bytes(length, '\0');
    bytes[0] = 1;
    bytes[1] = char(0x12);
    bytes[6] = char(0xFE);
    bytes[7] = char(0x21);
    bytes[8] = char(0x80);
    // The XOR with i << 4 makes each sample unique; for example, i = 1 gives 0x7FFF ^ 0x0010 =
    // 0x7FEF. The base patterns cover the sign bit set and clear, and each byte zero or full.
    const quint16 patterns[] = {0x8000, 0x7FFF, 0x00FF, 0xFF00, 0x0180, 0xFFFF, 0x0001, 0x1234};
    for (int i = 0; i < samples; ++i) {
        const quint16 v = quint16(patterns[i % 8] ^ (i << 4));
        bytes[9 + 2 * i] = char(v >> 8);
        bytes[10 + 2 * i] = char(v & 0xFF);
    }
    const int tail = 9 + 2 * samples;
    for (int k = 0; k < 8; ++k)
        bytes[tail + k] = char(0xF0 + k);

    // Every one of the 64 samples is first set to 0x5A5A, so any value the decode does not
    // overwrite would show.
    SensorDataPayload q = samplePayload(false);
    for (qint16 &a : q.adc)
        a = 0x5A5A;
    QVERIFY(SensorDataPayload::decode(reinterpret_cast<const quint8 *>(bytes.constData()), length, &q));
    QCOMPARE(q.type, quint8(1));
    // Bytes 1-6 are 12 00 00 00 00 FE, giving the 48-bit time 0x1200000000FE.
    QCOMPARE(q.time, qint64(0x1200000000FELL));
    QCOMPARE(q.pdn, quint8(0x21));
    QCOMPARE(q.flags, quint8(0x80));
    QCOMPARE(q.sampleCount, samples);
    for (int i = 0; i < samples; ++i)
        QCOMPARE(q.adc[i], qint16(quint16(patterns[i % 8] ^ (i << 4))));
    // In the short form, the two samples it lacks must be cleared to zero rather than left from
    // the earlier packet.
    for (int i = samples; i < 64; ++i)
        QCOMPARE(q.adc[i], qint16(0));
    // The tail bytes are 0xF0 to 0xF7: temperature 0xF0, accelX 0xF1 = -15, accelY 0xF2 = -14,
    // accelZ 0xF3 to 0xF6 = -13 to -10, and rfValue 0xF7.
    QCOMPARE(q.temperature, quint8(0xF0));
    QCOMPARE(q.accelX, qint8(-15));
    QCOMPARE(q.accelY, qint8(-14));
    for (int k = 0; k < 4; ++k)
        QCOMPARE(q.accelZ[k], qint8(-13 + k));
    QCOMPARE(q.rfValue, quint8(0xF7));
}

// Only a type byte of 1 at one of the two exact lengths, 145 or 141, is accepted; 144 and 142 fall
// between them.
void TestRawFile::payloadRejectsForeign_data()
{
    QTest::addColumn<QByteArray>("payload");
    QByteArray wrongType = samplePayload(false).encode();
    wrongType[0] = 2;
    QTest::newRow("type 2") << wrongType;
    QTest::newRow("144 bytes") << samplePayload(false).encode().left(144);
    QTest::newRow("142 bytes") << samplePayload(false).encode().left(142);
    QTest::newRow("empty") << QByteArray(1, '\1').left(0);
}

void TestRawFile::payloadRejectsForeign()
{
    QFETCH(QByteArray, payload);
    SensorDataPayload q;
    q.pdn = 99;
    QVERIFY(!SensorDataPayload::decode(reinterpret_cast<const quint8 *>(payload.constData()), int(payload.size()), &q));
    // A refused decode must leave the record untouched; pdn 99 stays.
    QCOMPARE(q.pdn, quint8(99));
}

void TestRawFile::frameRoundTrip_data()
{
    QTest::addColumn<quint8>("dataCode");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("live full") << quint8(UcDataCode::SensorData) << samplePayload(false).encode();
    QTest::newRow("module short") << quint8(UcDataCode::MemoryModule) << samplePayload(true).encode();
    // The XOR pattern puts 0x33 bytes inside the payload (0x33 ^ 0 at index 0), so the reader must
    // not treat payload bytes as a new frame start.
    QByteArray big(255, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(0x33 ^ i);
    QTest::newRow("255 bytes, sync bytes inside") << quint8(0x10) << big;
    QTest::newRow("1024 bytes") << quint8(0x2A) << QByteArray(1024, char(0xFF));
    QTest::newRow("empty payload") << quint8(0x40) << QByteArray();
}

void TestRawFile::frameRoundTrip()
{
    QFETCH(quint8, dataCode);
    QFETCH(QByteArray, payload);
    UcPacket p;
    p.dataCode = dataCode;
    p.length = quint16(payload.size());
    std::memcpy(p.payload, payload.constData(), size_t(payload.size()));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writePacketToStream(p, out);
        writePacketToStream(p, out);
    }
    // The stream writer must produce exactly the encoder's bytes. Writing two frames checks that
    // the second is read straight after the first.
    QCOMPARE(bytes, UcFrame::encode(p) + UcFrame::encode(p));
    const QList<Read> reads = readAll(bytes);
    QCOMPARE(reads.size(), 2);
    for (const Read &r : reads) {
        QCOMPARE(r.result, quint8(RawFrameResult::Ok));
        QCOMPARE(r.packet.dataCode, dataCode);
        QCOMPARE(int(r.packet.length), int(payload.size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.packet.payload), r.packet.length), payload);
    }
}

// A length one past capacity is refused: nothing reaches the array and the stream reports
// WriteFailed.
void TestRawFile::impossibleRecordNotWritten()
{
    UcPacket p;
    p.dataCode = 0x01;
    p.length = UcPacket::kPayloadCapacity + 1;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writePacketToStream(p, out);
    QVERIFY(bytes.isEmpty());
    QCOMPARE(out.status(), QDataStream::WriteFailed);
}

void TestRawFile::leadingGarbageSkipped()
{
    const QByteArray payload = samplePayload(false).encode();
    // One stray byte comes first. The length field at bytes 3-4 is 0x0092 = 146 = 145 payload
    // bytes + 1 data code byte.
    const QByteArray bytes = QByteArray("\x12", 1) + frameOf(0x01, payload);
    QCOMPARE(quint8(bytes[3]), quint8(0x00));
    QCOMPARE(quint8(bytes[4]), quint8(0x92));
    const QList<Read> reads = readAll(bytes);
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads[0].result, quint8(RawFrameResult::Ok));
    QCOMPARE(int(reads[0].packet.length), 145);
    QCOMPARE(reads[0].packet.dataCode, quint8(1));
}

void TestRawFile::syncAfterLoneSyncByte()
{
    // A lone 0x33 followed by some other byte must not start a frame. The reader has to go on
    // searching and still find both real frames.
    const QByteArray bytes = QByteArray("\x33\x12", 2) + frameOf(0x01, "abc") + QByteArray("\x00\x33\x00", 3)
                             + frameOf(0x2A, "de");
    const QList<Read> reads = readAll(bytes);
    QCOMPARE(reads.size(), 2);
    QCOMPARE(reads[0].result, quint8(RawFrameResult::Ok));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reads[0].packet.payload), 3), QByteArray("abc"));
    QCOMPARE(reads[1].result, quint8(RawFrameResult::Ok));
    QCOMPARE(reads[1].packet.dataCode, quint8(0x2A));
}

void TestRawFile::badChecksumCostsOneFrame()
{
    QByteArray bad = frameOf(0x01, "hello");
    // Flipping the checksum's low bit yields BadChecksum with the payload still filled in. The
    // next frame reads as Ok, so only the damaged frame is lost.
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x01);
    const QByteArray bytes = frameOf(0x01, "one") + bad + frameOf(0x01, "two");
    const QList<Read> reads = readAll(bytes);
    QCOMPARE(reads.size(), 3);
    QCOMPARE(reads[0].result, quint8(RawFrameResult::Ok));
    QCOMPARE(reads[1].result, quint8(RawFrameResult::BadChecksum));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reads[1].packet.payload), 5), QByteArray("hello"));
    QCOMPARE(reads[2].result, quint8(RawFrameResult::Ok));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reads[2].packet.payload), 3), QByteArray("two"));
}

void TestRawFile::zeroLengthField()
{
    // A length of 0 cannot even hold the data code. It gives ZeroLength, and the next call goes on
    // to the following frame.
    const QByteArray bytes = QByteArray("\x33\x33\x00\x00", 4) + frameOf(0x01, "ok");
    QDataStream in(bytes);
    UcPacket p;
    QCOMPARE(readPacketFromStream(p, in), quint8(RawFrameResult::ZeroLength));
    QCOMPARE(readPacketFromStream(p, in), quint8(RawFrameResult::Ok));
    QCOMPARE(int(p.length), 2);
}

void TestRawFile::oversizedLengthFieldNeverOverflows()
{
    // Field 0xFFFF: the payload is cut at the record's capacity and the two bytes after
    // it are taken as the checksum; the record is never written past its end.
    QByteArray bytes("\x33\x33\xFF\xFF\x01", 5);
    QByteArray body(1024, '\x02');
    bytes += body;
    // The checksum is data code 1 + 1024 bytes of 2 = 2049. It follows the 1024 payload bytes,
    // because the reader stops there.
    const quint16 sum = quint16(1 + 1024 * 2);
    bytes += char(sum >> 8);
    bytes += char(sum & 0xFF);
    bytes += frameOf(0x01, "next");
    // The guard bytes come after the packet in the struct and start as 0xA5, so a write past the
    // UcPacket would change them.
    struct Guarded {
        UcPacket packet;
        quint8 guard[64];
    } g;
    std::memset(g.guard, 0xA5, sizeof g.guard);
    QDataStream in(bytes);
    QCOMPARE(readPacketFromStream(g.packet, in), quint8(RawFrameResult::Ok));
    // The reported length is the 0xFFFF field minus the data code byte, although only the
    // capacity's worth of bytes was stored.
    QCOMPARE(int(g.packet.length), 0xFFFE);
    for (quint8 b : g.guard)
        QCOMPARE(b, quint8(0xA5));
    QCOMPARE(readPacketFromStream(g.packet, in), quint8(RawFrameResult::Ok));
    QCOMPARE(int(g.packet.length), 4);
}

void TestRawFile::truncatedLastFrame_data()
{
    // A full frame is 2 sync + 2 length + 1 code + 145 payload + 2 checksum = 152 bytes. So 4 ends
    // before the data code, 150 ends before the checksum, and 151 ends between the checksum bytes.
    QTest::addColumn<int>("cut");
    QTest::newRow("after sync") << 2;
    QTest::newRow("in length field") << 3;
    QTest::newRow("before data code") << 4;
    QTest::newRow("in payload") << 60;
    QTest::newRow("before checksum") << 150;
    QTest::newRow("between checksum bytes") << 151;
}

void TestRawFile::truncatedLastFrame()
{
    QFETCH(int, cut);
    const QByteArray good = frameOf(0x01, samplePayload(false).encode());
    const QByteArray bytes = good + good.left(cut);
    const QList<Read> reads = readAll(bytes);
    QCOMPARE(reads.size(), 2);
    QCOMPARE(reads[0].result, quint8(RawFrameResult::Ok));
    // A frame cut anywhere gives End, never a bad frame.
    QCOMPARE(reads[1].result, quint8(RawFrameResult::End));
}

void TestRawFile::headerOnlyFile()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        QCOMPARE(RawFileHeader().write(out), 0);
    }
    // A default header writes 512 bytes of 0xFF. Reading it consumes exactly those 512 bytes, and
    // the next frame read gives End.
    QCOMPARE(bytes, QByteArray(512, char(0xFF)));
    QDataStream in(bytes);
    RawFileHeader h;
    QCOMPARE(h.read(in), 0);
    QVERIFY(in.atEnd());
    UcPacket p;
    QCOMPARE(readPacketFromStream(p, in), quint8(RawFrameResult::End));

    QDataStream shortIn(bytes.left(100));
    // Fewer than 512 bytes cannot be read as a header: read returns -1.
    QCOMPARE(h.read(shortIn), -1);
}

void TestRawFile::headerFromStatus()
{
    UcStatus status;
    for (int i = 0; i < UcStatus::kSize; ++i)
        status.bytes[i] = quint8(i);
    std::memcpy(status.bytes + 11, "YRVUCE", 6);
    status.bytes[20] = 5;
    status.bytes[27] = 255;
    RawFileHeader h = RawFileHeader::fromStatus(status);
    // The status bytes are copied into the header, carrying the identity bytes at 11; bytes 127 to
    // 511 stay 0xFF.
    QVERIFY(h.hasControllerIdentity());
    // Slot PDNs sit at header bytes 20 + slot, so slot 0 is byte 20 and slot 7 is byte 27;
    // setSlotPdn writes the same bytes.
    QCOMPARE(h.slotPdn(0), quint8(5));
    QCOMPARE(h.slotPdn(7), quint8(255));
    QCOMPARE(h.bytes[126], quint8(126));
    for (int i = 127; i < 512; ++i)
        QCOMPARE(h.bytes[i], quint8(0xFF));
    h.setSlotPdn(7, 42);
    QCOMPARE(h.bytes[27], quint8(42));
    // An all-0xFF default header has no controller identity.
    QVERIFY(!RawFileHeader().hasControllerIdentity());
}

void TestRawFile::markerBits_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("left");
    // Only the low two bits are taken and cleared: 0x1237 gives 3 and leaves 0x1234. Bit 8 in
    // 0x0100 is left alone.
    QTest::newRow("0x1237") << 0x1237 << 3 << 0x1234;
    QTest::newRow("0x8001") << 0x8001 << 1 << 0x8000;
    QTest::newRow("0xFFFE") << 0xFFFE << 2 << 0xFFFC;
    QTest::newRow("0x0100") << 0x0100 << 0 << 0x0100;
}

void TestRawFile::markerBits()
{
    QFETCH(int, sample);
    QFETCH(int, bits);
    QFETCH(int, left);
    qint16 s = qint16(quint16(sample));
    QCOMPARE(takeMarkerBits(s), bits);
    QCOMPARE(quint16(s), quint16(left));
}

void TestRawFile::accelScaling_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("raw");
    // The expected values fit value * 32767 / 127, held to the qint16 range: 1 gives 258, 64 gives
    // 16512 and 127 gives 32767, while -128 (-33025) is held at -32768.
    QTest::newRow("1") << 1 << 258;
    QTest::newRow("-1") << -1 << -258;
    QTest::newRow("64") << 64 << 16512;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("127") << 127 << 32767;
    QTest::newRow("-127") << -127 << -32767;
    QTest::newRow("-128") << -128 << -32768;
}

void TestRawFile::accelScaling()
{
    QFETCH(int, value);
    QFETCH(int, raw);
    QCOMPARE(int(accelByteToRaw(value)), raw);
}

QTEST_GUILESS_MAIN(TestRawFile)
#include "tst_rawfile.moc"
