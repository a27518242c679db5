// Writes the seed corpora of the fuzz targets with the program's own writers: small
// valid inputs of every kind and a few broken ones. Run it when a format changes and
// commit what it writes:
//   cmake --build build --target tamrelo-fuzz-seeds
//   build/tests/fuzz/tamrelo-fuzz-seeds tests/fuzz/corpus
// Existing seeds of the same name are replaced; other files in the corpora are kept
// (inputs a fuzz run found and was asked to keep).

#include "edffixtures.h"
#include "rawfixture.h"
#include "ucemulator.h"

#include "device/bigendian.h"
#include "device/devicetime.h"
#include "device/ucpacket.h"
#include "device/ucrecords.h"
#include "files/configfile.h"
#include "files/edfannotations.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "files/sensordatapayload.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// The corpus root from the command line; seed() puts each target's files in a "fuzz_<target>"
// directory below it.
QString g_root;

// A literal with the bytes it spells, NULs included.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 keeps every spelled byte:
    // bytes("\x33\x33\x00\x00") is four bytes, where the plain const char * conversion used
    // elsewhere stops at the first NUL and gives two.
    return QByteArray(text, N - 1);
}
// Counted by seed(); after a failed write the remaining seeds are still written, and main then
// returns 1.
int g_failures = 0;

void seed(const char *target, const char *name, const QByteArray &bytes)
{
    // mkpath makes the root and the target directory on the first seed of each target; Truncate
    // replaces an older seed of the same name, and a short write counts as a failure just like a
    // failed open.
    const QString dir = g_root + QStringLiteral("/fuzz_") + QLatin1String(target);
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ++g_failures;
    }
}

QByteArray frame(quint8 dataCode, const QByteArray &payload)
{
    // The valid seeds are framed by the same code the tests' emulator uses for its replies.
    return UcEmulator::frame(dataCode, payload);
}

QByteArray be48(qint64 ticks)
{
    quint8 b[6];
    // writeBe48 fills exactly six bytes, the width the times take in the payloads below.
    writeBe48(ticks, b);
    return QByteArray(reinterpret_cast<const char *>(b), 6);
}

// 2014-01-05 10:00:00 local time, in device ticks.
qint64 seedTicks()
{
    return ticksFromDateTime(QDateTime(QDate(2014, 1, 5), QTime(10, 0, 0)));
}

QByteArray statusPayload()
{
    // Zero-filled to the record's full size, with fixed values only at the listed offsets: the
    // time at bytes 5 to 10, kControllerIdentity at 11 to 16 and an eight-byte table at 20 to 27.
    QByteArray s(UcStatus::kSize, '\0');
    s[4] = 3;
    s.replace(5, 6, be48(seedTicks()));
    std::memcpy(s.data() + 11, kControllerIdentity, 6);
    s[17] = 0x01;
    s[18] = 0x07;
    const quint8 pdns[8] = {3, 9, 255, 255, 255, 255, 255, 255};
    std::memcpy(s.data() + 20, pdns, 8);
    s[28] = 15;
    s[29] = 0x07;
    s[39] = 1;
    s[41] = 1;
    return s;
}

QByteArray kvStatusPayload()
{
    // Built the same way as statusPayload: zeros of KvStatus::kSize with a few fixed bytes from
    // offset 10 to 18.
    QByteArray kv(KvStatus::kSize, '\0');
    kv[10] = 0x40;
    kv[11] = 0x00;
    kv[12] = 0x05;
    kv[13] = 3;
    kv[14] = 15;
    kv[15] = 3;
    kv[17] = 1;
    kv[18] = 2;
    return kv;
}

QByteArray eventsPayload()
{
    // One leading byte, then six time bytes and one type byte per event: 1 + 2 × 7 = 15 bytes,
    // with the two times 6144 ticks apart.
    QByteArray e(1, char(0x21));
    const qint64 times[2] = {seedTicks(), seedTicks() + 6144};
    const quint8 types[2] = {UcEventRecord::Neg, UcEventRecord::Pos};
    for (int i = 0; i < 2; ++i)
        e.append(be48(times[i])).append(char(types[i]));
    return e;
}

QByteArray storedPacket(quint8 pdn, qint64 time, bool shortForm)
{
    // mid(1) drops the first byte of the encoded packet, which sensorPayload keeps.
    return RawFileBuilder::packet(pdn, time, shortForm).encode().mid(1);  // less the type byte
}

QByteArray mmBlockPayload()
{
    QByteArray b(1, char(0x02));
    const qint64 t = seedTicks();
    const QByteArray stored[3] = {storedPacket(3, t, false), storedPacket(3, t + 1024, false),
                                 storedPacket(3, t + 2048, true)};
    for (const QByteArray &s : stored) {
        // One length byte goes before each stored packet; char() keeps only the low eight bits, so
        // a stored packet must stay under 256 bytes for its prefix to be right. The third packet
        // is in short form.
        b.append(char(s.size()));
        b.append(s);
    }
    b.append(2, '\0');  // two empty slots
    return b;
}

QByteArray sensorPayload(quint8 pdn, qint64 time, bool shortForm = false)
{
    // The full encoding, first byte included.
    return RawFileBuilder::packet(pdn, time, shortForm).encode();
}

void frameSeeds()
{
    const qint64 t = seedTicks();
    // Five replies in one stream, so a single input takes the parser from one frame to the next.
    seed("ucframe", "replies.bin",
         frame(UcDataCode::Controller, statusPayload()) + frame(UcDataCode::Module, kvStatusPayload())
             + frame(UcDataCode::Controller, eventsPayload()) + frame(UcDataCode::Ack, QByteArray(1, '\0'))
             + frame(UcDataCode::Shutdown, QByteArray()));
    seed("ucframe", "mm-block.bin", frame(UcDataCode::MemoryModule, mmBlockPayload()));
    seed("ucframe", "sensor-packets.bin",
         frame(UcDataCode::SensorData, sensorPayload(3, t)) + frame(UcDataCode::SensorData, sensorPayload(3, t + 1024, true)));

    QByteArray bad = frame(UcDataCode::SensorData, sensorPayload(3, t));
    // XOR with 1 flips the lowest bit of the last byte, so the frame keeps its length and differs
    // from a valid one only in that byte.
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
    seed("ucframe", "broken-checksum.bin", bad);
    // After the bad bytes comes a valid frame, so the input continues past them.
    seed("ucframe", "broken-zero-length.bin", bytes("\x33\x33\x00\x00\x10") + frame(UcDataCode::Ack, "x"));
    seed("ucframe", "broken-garbage-before.bin", bytes("\x12\x33\x00\x33") + frame(UcDataCode::Controller, eventsPayload()));
    // left(60) keeps only the first 60 bytes of the status frame.
    seed("ucframe", "broken-truncated.bin", frame(UcDataCode::Controller, statusPayload()).left(60));
    // Five header bytes written by hand, then 1030 filler bytes of 0x05.
    seed("ucframe", "broken-long-length.bin", bytes("\x33\x33\x04\x02\x2A") + QByteArray(1030, '\x05'));
}

// Input of the link target: the command, its three argument bytes, the reply.
QByteArray linkInput(quint8 command, quint32 address, const QByteArray &reply)
{
    // The address goes out in three bytes, most significant first, and bits above 23 are dropped:
    // 0x050000 gives 05 00 00, and 7 gives 00 00 07.
    QByteArray in;
    in.append(char(command));
    in.append(char((address >> 16) & 0xFF));
    in.append(char((address >> 8) & 0xFF));
    in.append(char(address & 0xFF));
    return in + reply;
}

void linkSeeds()
{
    // The enumerators count from 0, so each is the command byte for its place in the list:
    // ReadPacket 0, MmRead 6, Cmd20_24 9.
    enum { ReadPacket, GetStatus, PollLive, MeasureEnergy, ReadEvents, KvGetStatus, MmRead, MmWaitErase, ModuleOn, Cmd20_24 };
    // status-as-record.bin sets this bit on the command byte; its reply is the data code byte
    // followed by the bare payload instead of a frame.
    const quint8 wellFormed = 0x80;
    const qint64 t = seedTicks();
    const QByteArray ack = frame(UcDataCode::Ack, QByteArray(1, '\0'));
    seed("uclink", "read-status.bin", linkInput(ReadPacket, 0, frame(UcDataCode::Controller, statusPayload())));
    seed("uclink", "status.bin", linkInput(GetStatus, 0, frame(UcDataCode::Controller, statusPayload())));
    seed("uclink", "status-as-record.bin",
         linkInput(GetStatus | wellFormed, 0, QByteArray(1, char(UcDataCode::Controller)) + statusPayload()));
    seed("uclink", "poll-packet.bin", linkInput(PollLive, 0, frame(UcDataCode::SensorData, sensorPayload(3, t))));
    seed("uclink", "poll-nothing.bin", linkInput(PollLive, 0, ack));
    seed("uclink", "energy.bin", linkInput(MeasureEnergy, 0, frame(UcDataCode::Controller, bytes("\x10\x00\x2A"))));
    seed("uclink", "events.bin", linkInput(ReadEvents, 0, frame(UcDataCode::Controller, eventsPayload())));
    seed("uclink", "kv-status.bin", linkInput(KvGetStatus, 0, frame(UcDataCode::Module, kvStatusPayload())));
    seed("uclink", "mm-block.bin", linkInput(MmRead, 7, frame(UcDataCode::MemoryModule, mmBlockPayload())));
    // The same block as mm-block.bin, asked for at address 0x050000 instead of 7.
    seed("uclink", "mm-block-past-end.bin", linkInput(MmRead, 0x050000, frame(UcDataCode::MemoryModule, mmBlockPayload())));
    seed("uclink", "erase-done.bin", linkInput(MmWaitErase, 0, ack));
    // An empty reply: nothing follows the four command bytes.
    seed("uclink", "erase-silent.bin", linkInput(MmWaitErase, 0, QByteArray()));
    seed("uclink", "module-on.bin", linkInput(ModuleOn, 0, ack));
    seed("uclink", "cmd20-24.bin", linkInput(Cmd20_24, 0, frame(UcDataCode::Module, QByteArray(1, char(0x25)))));

    QByteArray bad = frame(UcDataCode::Controller, statusPayload());
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
    seed("uclink", "broken-checksum.bin", linkInput(GetStatus, 0, bad));
    // Twenty 0x55 bytes ahead of the Ack frame.
    seed("uclink", "broken-stray-bytes.bin", linkInput(ModuleOn, 0, QByteArray(20, '\x55') + ack));
    seed("uclink", "broken-short-block.bin",
         linkInput(MmRead, 0, frame(UcDataCode::MemoryModule, mmBlockPayload().left(200))));
}

void rawSeeds()
{
    const qint64 t = seedTicks();
    {
        // Packets of sensors 3 and 9 interleaved, each sensor-9 packet 300 ticks after its
        // sensor-3 packet.
        RawFileBuilder raw({3, 9});
        for (int i = 0; i < 6; ++i) {
            raw.add(RawFileBuilder::packet(3, t + 1024 * i));
            raw.add(RawFileBuilder::packet(9, t + 1024 * i + 300));
        }
        raw.add(RawFileBuilder::packet(3, t + 1024 * 9));  // a gap of three periods
        raw.add(RawFileBuilder::packet(3, t + 1024 * 10, true));
        SensorDataPayload marked = RawFileBuilder::packet(3, t + 1024 * 11);
        // Sets bit 1 of the first ADC sample of this packet.
        marked.adc[0] = qint16(marked.adc[0] | 2);
        raw.add(marked);
        raw.add(RawFileBuilder::packet(3, t + 1024 * 12));
        seed("rawfile", "two-sensors.yrv", raw.bytes());
    }
    {
        // Seven 255 entries and then 5; the packets are added with the MemoryModule data code
        // instead of the default.
        RawFileBuilder raw({255, 255, 255, 255, 255, 255, 255, 5});
        for (int i = 0; i < 8; ++i)
            raw.add(RawFileBuilder::packet(5, t + 1024 * i), UcDataCode::MemoryModule);
        seed("rawfile", "module-readout.yrv", raw.bytes());
    }
    {
        // A good packet, then each kind of damage in turn with good packets between: a bad
        // checksum, stray bytes, a time earlier than the one before, a 145-byte frame of 0x02, and
        // at the end the first 80 bytes of a frame.
        RawFileBuilder raw({3});
        raw.add(RawFileBuilder::packet(3, t));
        raw.addBadChecksum(RawFileBuilder::packet(3, t + 1024));
        raw.addBytes(bytes("\x33\x33\x00\x00"));
        raw.addBytes(bytes("\x12\x34\x33"));
        raw.add(RawFileBuilder::packet(3, t + 2048));
        raw.add(RawFileBuilder::packet(3, t + 1024));  // time went backwards
        raw.addFrame(UcDataCode::SensorData, QByteArray(145, '\x02'));  // not a sensor packet
        raw.add(RawFileBuilder::packet(3, t + 3072));
        raw.addBytes(frame(UcDataCode::SensorData, sensorPayload(3, t + 4096)).left(80));
        seed("rawfile", "broken-frames.yrv", raw.bytes());
    }
    // No packets, only what the builder writes for the sensor list.
    seed("rawfile", "header-only.yrv", RawFileBuilder({3}).bytes());

}

// recordOffset: the data begin that far (in ticks) after the header's start second.
QByteArray edfFile(EdfFileKind kind, int records, const QVector<qint64> &tagTimes, const QVector<QString> &tagLabels,
                   const QDateTime &start, int headerCount, qint64 recordOffset = 0)
{
    // The header and the records go into bytes through a QBuffer, written by the program's own
    // writers with little-endian streaming.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    const QString patient = edfPatientField(QStringLiteral("F"), QStringLiteral("01-FEB-1970"), QStringLiteral("Jane Doe"));
    const QString recording = edfRecordingField(start, 42);
    // A headerCount below -1 writes the true record count; -1 and any other value go into the
    // header as given, as generic-count-open.edf does with -1.
    writeEdfHeader(stream, kind, patient, recording, start, headerCount < -1 ? records : headerCount);
    QVector<qint64> times = tagTimes;
    QVector<QString> labels = tagLabels;
    const qint64 startTicks = ticksFromDateTime(start);
    switch (kind) {
    case EdfFileKind::Generic: {
        // Generic data take 32 samples per record and start recordOffset ticks after the start:
        // 1024 gives the "+0.25" records of generic-inside-second.edf.
        const GenericSlotData d = makeGenericSlot(32 * records, startTicks + recordOffset);
        writeGenericEdfRecords(stream, d.adc, d.temperature, d.accelX, d.accelY, d.accelZ, d.activity, 0,
                               startTicks, d.times, &times, &labels, nullptr, recordOffset);
        break;
    }
    case EdfFileKind::Hrv: {
        QVector<qint16> rr, peak, sdnn, hf, lh;
        // 256 samples per record; the modulo patterns keep every value inside qint16, with peak
        // from -2000 to 1999, hf from 0 to 29999 and lh from -15000 to 14999.
        for (int i = 0; i < 256 * records; ++i) {
            rr.append(qint16(8000 + i));
            peak.append(qint16(i * 37 % 4000 - 2000));
            sdnn.append(qint16(500 + i % 50));
            hf.append(qint16(i * 11 % 30000));
            lh.append(qint16(i * 13 % 30000 - 15000));
        }
        writeHrvEdfRecords(stream, rr, peak, sdnn, hf, lh, records, startTicks, &times, &labels);
        break;
    }
    case EdfFileKind::BandPower: {
        std::array<QVector<qint16>, PowerBandCount> levels;
        BandLevelInputs inputs;
        for (int b = 0; b < PowerBandCount; ++b) {
            // Eight samples per band per record, with the bands' values 1000 apart.
            for (int s = 0; s < 8 * records; ++s)
                levels[size_t(b)].append(qint16(1000 * b + 10 * s));
            inputs[size_t(b)] = &levels[size_t(b)];
        }
        writeBandPowerEdfRecords(stream, inputs, records, startTicks, &times, &labels);
        break;
    }
    default:
        // Any other kind gets the header only.
        break;
    }
    return bytes;
}

void edfSeeds()
{
    const QDateTime start(QDate(2014, 1, 5), QTime(10, 0, 0));
    const qint64 t = ticksFromDateTime(start);
    // Ascending times; t - 1 lies one tick before the start.
    const QVector<qint64> sortedTimes = {t - 1, t + 4096, t + 6144};
    const QVector<QString> sortedLabels = {QStringLiteral("early"), QStringLiteral("NEG"), QStringLiteral("Eyes closed")};

    // -2 makes the header carry the real count, one record.
    const QByteArray generic = edfFile(EdfFileKind::Generic, 1, sortedTimes, sortedLabels, start, -2);
    const QByteArray open = edfFile(EdfFileKind::Generic, 2, {}, {}, start, -1);
    const QByteArray band = edfFile(EdfFileKind::BandPower, 1, sortedTimes, sortedLabels, start, -2);
    const QByteArray hrv = edfFile(EdfFileKind::Hrv, 1, sortedTimes, sortedLabels, start, -2);
    // Data that begin inside the start second: records at "+0.25", "+8.25".
    seed("edfdata", "generic-inside-second.edf",
         edfFile(EdfFileKind::Generic, 2, sortedTimes, sortedLabels, start, -2, 1024));
    // The four whole files go to both EDF targets under the same names.
    for (const char *target : {"edfheader", "edfdata"}) {
        seed(target, "generic.edf", generic);
        seed(target, "generic-count-open.edf", open);
        seed(target, "bandpower.edf", band);
        seed(target, "hrv.edf", hrv);
    }
    QByteArray continuousNot = generic;
    // Offsets into the fixed EDF header: 192 holds the first five bytes of the reserved field
    // ("EDF+C" or "EDF+D" in EDF+), 168 the start date and time as 16 characters, 88 the 80-byte
    // recording field and 244 the 8-byte record duration.
    continuousNot.replace(192, 5, "EDF+D");
    seed("edfheader", "broken-discontinuous.edf", continuousNot);
    QByteArray plain = generic;
    // Five spaces give the reserved field of plain EDF.
    plain.replace(192, 5, "     ");
    seed("edfheader", "broken-plain-edf.edf", plain);
    // Only the first 700 bytes of the generic file.
    seed("edfheader", "broken-cut-header.edf", generic.left(700));
    QByteArray year84 = generic;
    year84.replace(168, 16, "01.02.8410.00.00");
    seed("edfheader", "start-2084.edf", year84);
    // A recording field of another program's file, filling its 80 bytes with a date
    // written short: it has to fit again once the full date is written.
    QByteArray carried = generic;
    // 12 + 44 + 24 bytes, exactly the 80 replaced, so the field has no trailing spaces left.
    carried.replace(88, 80, "Startdate X " + QByteArray(44, 'a') + " tech UTC+01:00_YRVKV042");
    seed("edfheader", "carried-recording-field.edf", carried);
    QByteArray oneSecond = generic;
    // "1" padded with seven spaces to the field's eight bytes.
    oneSecond.replace(244, 8, "1       ");
    seed("edfheader", "record-of-one-second.edf", oneSecond);

    // Records alone, with the kind in the first byte.
    const int genericHeader = edfHeaderBytes(EdfFileKind::Generic);
    // Cutting at edfHeaderBytes of the kind strips the header; the leading byte is 0 for generic,
    // 1 for band power and 2 for HRV.
    seed("edfdata", "records-generic.bin", QByteArray(1, '\0') + generic.mid(genericHeader));
    seed("edfdata", "records-bandpower.bin", QByteArray(1, '\1') + band.mid(edfHeaderBytes(EdfFileKind::BandPower)));
    seed("edfdata", "records-hrv.bin", QByteArray(1, '\2') + hrv.mid(edfHeaderBytes(EdfFileKind::Hrv)));
    // Only the first 3000 record bytes of the generic file.
    seed("edfdata", "broken-short-record.bin", QByteArray(1, '\0') + generic.mid(genericHeader, 3000));

    // Annotation areas: the start as eight bytes, then the bytes of one record's area.
    QByteArray startBytes;
    // Adding 2^53, half of 2^54, moves any start from -2^53 up to 2^53 into non-negative range
    // before it is written, most significant byte first.
    const qint64 span = qint64(1) << 54;
    const quint64 encoded = quint64(t + span / 2);
    for (int b = 0; b < 8; ++b)
        startBytes.append(char(quint8(encoded >> (8 * (7 - b)))));
    int next = 0;
    // The area comes from the program's own annotation writer, for the three sorted tags.
    const QByteArray area = buildEdfAnnotationArea(8, t, sortedTimes, sortedLabels, &next, EdfAnnotation::AlwaysDue);
    seed("edfannotations", "area-two-tags.bin", startBytes + area);
    seed("edfannotations", "foreign-entries.bin",
         startBytes + bytes("+0\x14\x14\0+12.5\x14One\x14Two\x14\0+-0.5\x14neg\x14\0+3\x15"
                                       "2.5\x14with duration\x14\0"));
    // An extra entry after the written area, then 56 zero bytes.
    seed("edfannotations", "wide-area.bin", startBytes + area + bytes("+8.25\x14late\x14") + QByteArray(56, '\0'));
}

void tagSeeds()
{
    // CRLF line ends and a tab between time and label.
    seed("tagfile", "tags.txt", "0.000\tS20121010_101010\r\n1.500\tPOS\r\n61.007\tNEG\r\n61.007\tEND\r\n");
    // LF line ends, a space as separator, a line with no label, a negative time, a time in
    // exponent form, a space before a tab, and no final line end.
    seed("tagfile", "tags-lf-and-edited.txt",
         "0.000 S20121010_101010\n5.000\tNEG\n5.000\tPOS\n7\n-1.5\tbefore\n1e1\tlater label\n12.25 \tEND");
    // Differs from tags.txt's first line only in the last digit of its label.
    seed("tagfile", "broken-first-line.txt", "0.000\tS20121010_101011\r\n1.000\tNEG\r\n");
    // The same bytes as events for the writer: the present, then (offset, shift, type).
    QByteArray events = bytes("\x00\x10");
    const struct {
        qint32 offset;
        quint8 shift;
        quint8 type;
    } list[] = {{-4096, 0, 1}, {0, 0, 2}, {6144, 0, 3}, {100000, 4, 1}, {-5, 0, 2}, {300000000, 2, 2}};
    for (const auto &e : list) {
        for (int b = 0; b < 4; ++b)
            events.append(char(quint8(quint32(e.offset) >> (8 * (3 - b)))));
        events.append(char(e.shift));
        events.append(char(e.type));
    }
    seed("tagfile", "events.bin", events);
}

void configSeeds()
{
    QByteArray defaults;
    for (const QString &line : defaultConfigLines())
        defaults += line.toUtf8() + "\r\n";
    seed("configfile", "defaults.txt", defaults);
    seed("configfile", "profile.txt",
         defaults + "Name\tJane_Doe\r\nDOB\t01-FEB-1970\r\nSex\tF\r\n");
    seed("configfile", "edited.txt",
         "UserLicenseAccepted\nName  \t J\xc3\xa9r\xc3\xb4me Dupont\n\n\nAlpha 9.5\r\nAlpha\t10.0\r\nSigma\r\n\t\r\n");
    // bytes() because of the NUL: invalid UTF-8, CR CR LF, a lone CR, and a last line with no end.
    seed("configfile", "broken-bytes.txt", bytes("Name\t\xff\xfe\x00x\r\r\nSex F\rDOB"));
}

}

int main(int argc, char **argv)
{
    // The times of the seeds are local times of the tests' zone.
    setenv("TZ", "Europe/Berlin", 1);
    // Overwrite flag 1 replaces any TZ the caller set, unlike fuzzInitEnvironment, so the seed
    // times give the same ticks on every machine; tzset applies the zone before any time
    // conversion.
    tzset();
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        // Exit code 2 for a wrong call; 1 when any seed could not be written.
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // The groups write to different target directories.
    frameSeeds();
    linkSeeds();
    rawSeeds();
    edfSeeds();
    tagSeeds();
    configSeeds();
    return g_failures == 0 ? 0 : 1;
}
