/*
 * Tests the serial link to the controller against emulated ports. It covers how ucWritePacket
 * frames a record and the length it refuses, and how ucReadPacket finds its way back into step,
 * checks sums and gives up on time. It also covers the UcWaitScope callback with ucPause, how
 * ucOpen tries each port in turn and what it prints, and the text of ucDumpPacket. Most tests
 * build their own EmulatedPorts, whose emulator records what was written and sends back raw bytes
 * or scheduled faults. On the wire a frame is two 0x33 sync bytes, a big-endian length counting
 * code plus payload, the data code, the payload, then a big-endian 16-bit sum of code and payload
 * bytes.
 */
#include "device/uclink.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "machineload.h"
#include "platform/serialport.h"
#include "stdoutcapture.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

// Builds a byte string from ints, keeping only the low eight bits of each, so table rows can be
// written as plain hex lists.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Fills a record from a code and payload; memcpy has no bound here, so a payload must fit the
// record's payload array (the tests go up to 1023 bytes).
UcPacket packetOf(quint8 code, const QByteArray &payload)
{
    UcPacket p;
    p.dataCode = code;
    p.length = quint16(payload.size());
    memcpy(p.payload, payload.constData(), size_t(payload.size()));
    return p;
}

// Views only the first length bytes of the payload, so any checksum stored behind them is left out
// of comparisons.
QByteArray payloadOf(const UcPacket &p)
{
    return QByteArray(reinterpret_cast<const char *>(p.payload), p.length);
}

}

class TestUcLink : public QObject {
    Q_OBJECT
private slots:
    void writeFramesTheRecord_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        // The length field counts the code byte too: one payload byte gives 0x0002, and the sum
        // 0x10 + 0x01 = 0x0011 leaves out the sync and length bytes.
        QTest::newRow("status request") << 0x10 << bytes({0x01}) << bytes({0x33, 0x33, 0x00, 0x02, 0x10, 0x01, 0x00, 0x11});
        QTest::newRow("shutdown, no payload") << 0x13 << QByteArray() << bytes({0x33, 0x33, 0x00, 0x01, 0x13, 0x00, 0x13});
        // A 300-byte payload gives length field 301 = 0x012D, and the sum 0x20 + 300 * 255 = 76532
        // keeps only its low 16 bits, 0x2AF4.
        QTest::newRow("checksum wraps") << 0x20 << QByteArray(300, char(0xFF))
                                        << bytes({0x33, 0x33, 0x01, 0x2D, 0x20}) + QByteArray(300, char(0xFF))
                                               + bytes({(0x20 + 300 * 255) >> 8 & 0xFF, (0x20 + 300 * 255) & 0xFF});
    }
    void writeFramesTheRecord()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        UcPacket p = packetOf(quint8(code), payload);
        QCOMPARE(ucWritePacket(&p, &ports.port), 0);
        QVERIFY(ports->waitForRequests(1, 2000));
        QCOMPARE(ports->receivedBytes(), wire);
        // The checksum is left behind the payload in the record.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(p.payload + p.length), 2), wire.right(2));
    }

    void writeRefusesARecordWithNoRoomForTheChecksum()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // ucWritePacket stores the checksum at payload[length], so lengths 1023 and 1024 are
        // refused with -1 and 1022 is the largest one accepted.
        UcPacket p = packetOf(0x20, QByteArray(1023, 'x'));
        QCOMPARE(ucWritePacket(&p, &ports.port), -1);
        p.length = 1024;
        QCOMPARE(ucWritePacket(&p, &ports.port), -1);
        p.length = 1022;
        QCOMPARE(ucWritePacket(&p, &ports.port), 0);
        QVERIFY(ports->waitForRequests(1, 2000));
        // Five header bytes (two sync, two length, one code), the 1022-byte payload and two
        // checksum bytes.
        QCOMPARE(ports->receivedBytes().size(), 5 + 1022 + 2);
    }

    void writeOnAClosedHandleFails()
    {
        UcPacket p = packetOf(0x10, bytes({0x01}));
        PortHandle closed = kInvalidPort;
        // A handle equal to kInvalidPort is refused before anything is written.
        QCOMPARE(ucWritePacket(&p, &closed), -1);
    }

    void readSkipsStrayBytes_data()
    {
        QTest::addColumn<int>("stray");
        QTest::addColumn<int>("result");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("nineteen") << 19 << 0;
        // More stray bytes than a one-byte read per attempt would get through.
        QTest::newRow("twenty") << 20 << 0;
        QTest::newRow("five hundred") << 500 << 0;
    }
    void readSkipsStrayBytes()
    {
        QFETCH(int, stray);
        QFETCH(int, result);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        const QByteArray payload = bytes({0x05, 0x06, 0x07});
        // 0x12 bytes are not sync bytes, so each one has to be skipped before the frame is found.
        const QByteArray line = QByteArray(stray, char(0x12)) + UcEmulator::frame(0x10, payload);
        ports->sendRaw(line);
        // Each stray byte costs an attempt; one that timed out before the bytes came
        // would cost one more.
        QVERIFY(waitForInputOnPort(ports.port, line.size()));
        UcPacket p;
        // Every row expects a good frame, even 500 stray bytes, so skipping is not capped at one
        // byte per attempt.
        QCOMPARE(ucReadPacket(&p, &ports.port), result);
        if (result == 0) {
            QCOMPARE(int(p.dataCode), 0x10);
            QCOMPARE(payloadOf(p), payload);
        }
    }

    void readReportsABadChecksumAndKeepsTheFrame()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        QByteArray frame = UcEmulator::frame(0x20, bytes({0x01, 0x02}));
        // Flipping one bit of the checksum low byte leaves the code and payload intact.
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x40);
        ports->sendRaw(frame);
        UcPacket p;
        // A bad sum returns 1 rather than -1, and the code and payload are still filled in.
        QCOMPARE(ucReadPacket(&p, &ports.port), 1);
        QCOMPARE(int(p.dataCode), 0x20);
        QCOMPARE(payloadOf(p), bytes({0x01, 0x02}));
    }

    // Whatever comes before a reply - a stray sync byte, two, the tail of an earlier frame,
    // a head whose length was garbled, a frame with a bad sum, the start of a frame that
    // never ended - the whole good frame behind it is read.
    void readFindsTheFrameBehindNoise_data()
    {
        QTest::addColumn<QByteArray>("noise");
        const QByteArray ack = UcEmulator::frame(0x40, bytes({0}));
        QByteArray badSum = ack;
        badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) ^ 0x10);
        QTest::newRow("33") << bytes({0x33});
        QTest::newRow("33 33") << bytes({0x33, 0x33});
        // staleFrameTail and garbledLength come from the test helpers; they stand for the cases
        // named in the comment above.
        QTest::newRow("the tail of an earlier frame") << staleFrameTail();
        QTest::newRow("a garbled length") << garbledLength();
        QTest::newRow("an impossible length") << bytes({0x33, 0x33, 0xFF, 0xFF});
        QTest::newRow("a frame with a bad sum") << badSum;
        // 40 bytes of a frame announcing 600 payload bytes, so the reader must not take the good
        // frame's bytes as the rest of it.
        QTest::newRow("the start of a long frame") << UcEmulator::frame(0x2A, QByteArray(600, 1)).left(40);
        QTest::newRow("33 after other bytes") << bytes({0x12, 0x33, 0x00});
    }
    void readFindsTheFrameBehindNoise()
    {
        QFETCH(QByteArray, noise);
        const QByteArray payload = QByteArray(127, char(0x61));
        // Each row runs twice: once with noise and frame in one burst, once in separate reads, so
        // resynchronising across a read boundary is also covered.
        for (bool apart : {false, true}) {
            EmulatedPorts ports;
            QVERIFY(ports.open());
            if (apart) {
                // The noise and the frame come in reads of their own.
                ports->sendRaw(noise);
                // Waiting until the noise has gone out makes sure it lands in a read of its own.
                QVERIFY(ports->waitUntilSent(2000));
                ports->sendRaw(UcEmulator::frame(0x10, payload));
            } else {
                ports->sendRaw(noise + UcEmulator::frame(0x10, payload));
            }
            UcPacket p;
            QCOMPARE(ucReadPacket(&p, &ports.port), 0);
            QCOMPARE(int(p.dataCode), 0x10);
            QCOMPARE(payloadOf(p), payload);
        }
    }

    // A frame held up on the line mid-way is read whole when the rest comes.
    void readWaitsForAFrameHeldUp()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // The status reply is held up part-way, so the read must keep waiting through the gap
        // instead of failing on a short frame.
        ports->scheduleFault(UcEmulator::Fault::Paused, 40);
        UcPacket p = packetOf(0x10, bytes({0x01}));
        QCOMPARE(ucWritePacket(&p, &ports.port), 0);
        QCOMPARE(ucReadPacket(&p, &ports.port), 0);
        // The emulator's status reply carries 127 payload bytes; p is reused, so the read
        // overwrote the request that was written from it.
        QCOMPARE(int(p.length), 127);
        QCOMPARE(payloadOf(p), ports->status());
    }

    // Under a wait scope a silent line comes back to the scope's callback between slices
    // of the wait; once the callback gives up, the read ends there and later reads and
    // pauses end before they wait at all.
    void waitScopeRunsBetweenSlicesAndGivesUp()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->setSilent(true);
        int calls = 0;
        int callsWhenGivenUp = -1;
        {
            // The callback keeps the wait going twice and gives up on its third call.
            UcWaitScope scope([&] {
                ++calls;
                if (calls < 3)
                    return true;
                callsWhenGivenUp = calls;
                return false;
            });
            UcPacket p;
            // The read ends with -1 as soon as the callback says false, rather than after its
            // usual number of attempts.
            QCOMPARE(ucReadPacket(&p, &ports.port), -1);
            QCOMPARE(callsWhenGivenUp, 3);
            QCOMPARE(calls, 3);
            QVERIFY(scope.givenUp());
            QVERIFY(ucWaitGivenUp());
            // Once given up, reads and pauses fail at once without calling the callback again,
            // which calls staying at 3 proves.
            QCOMPARE(ucReadPacket(&p, &ports.port), -1);
            QVERIFY(!ucPause(1000));
            QCOMPARE(calls, 3);
        }
        // The given-up state belongs to the scope and ends when the scope is destroyed.
        QVERIFY(!ucWaitGivenUp());
    }

    // A frame that arrives while the scope's callback keeps the wait going is read as
    // without a scope.
    void waitScopeReadsTheReply()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // The reply arrives late, so the read goes through at least one slice and callback call
        // before it gets the frame.
        ports->scheduleFault(UcEmulator::Fault::Late, 300);
        int calls = 0;
        UcWaitScope scope([&] {
            ++calls;
            return true;
        });
        UcPacket p = packetOf(0x10, bytes({0x01}));
        QCOMPARE(ucWritePacket(&p, &ports.port), 0);
        QCOMPARE(ucReadPacket(&p, &ports.port), 0);
        QCOMPARE(payloadOf(p), ports->status());
        QVERIFY(calls > 0);
        // A pause succeeds while the callback keeps answering true.
        QVERIFY(ucPause(30));
    }

    // A pause cut into the scope's slices lasts at least what it was asked, wherever in a
    // millisecond it begins (retries are spaced by it).
    void pauseInAScopeLastsItsTime()
    {
        UcWaitScope scope([] { return true; });
        using Clock = std::chrono::steady_clock;
        for (int i = 0; i < 20; ++i) {
            const Clock::time_point start = Clock::now();
            QVERIFY(ucPause(60));
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            QVERIFY2(took >= 60000, qPrintable(QStringLiteral("a pause of 60 ms took %1 us").arg(took)));
            // The next one begins elsewhere in its millisecond.
            std::this_thread::sleep_for(std::chrono::microseconds(137 * (i + 1) % 1000));
        }
    }

    void readLengthFieldOneIsAnEmptyPayload()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // Length field 1 covers only the code byte 0x40, and the checksum 0x0040 is just that
        // code.
        ports->sendRaw(bytes({0x33, 0x33, 0x00, 0x01, 0x40, 0x00, 0x40}));
        UcPacket p;
        // A preset length of 77 shows that the read overwrites the field with 0.
        p.length = 77;
        QCOMPARE(ucReadPacket(&p, &ports.port), 0);
        QCOMPARE(int(p.length), 0);
        QCOMPARE(int(p.dataCode), 0x40);
    }

    void readGivesUpOnASilentLine()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->setSilent(true);
        UcPacket p;
        QElapsedTimer t;
        t.start();
        QCOMPARE(ucReadPacket(&p, &ports.port), -1);
        // About twenty silent one-byte reads.
        QVERIFY2(t.elapsed() > 500 && t.elapsed() < loadScaledMs(5000), qPrintable(QString::number(t.elapsed())));
    }

    void readRefusesImpossibleLengthFields_data()
    {
        QTest::addColumn<int>("field");
        // Zero cannot hold a code byte, and 1026 means a 1025-byte payload, one past the 1024 that
        // largestRecordFitsExactly accepts; 0x0500 and 0xFFFF are far larger still.
        QTest::newRow("zero") << 0x0000;
        QTest::newRow("0x0500") << 0x0500;
        QTest::newRow("0xFFFF") << 0xFFFF;
        QTest::newRow("1026") << 1026;
    }
    void readRefusesImpossibleLengthFields()
    {
        QFETCH(int, field);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        UcPacket p;
        const quint8 guard = 0xA5;
        // Guard bytes laid out right after the record catch any write past the end of the packet.
        struct {
            UcPacket packet;
            quint8 after[64];
        } record;
        memset(record.after, guard, sizeof record.after);
        // A bad header alone: nothing is stored past the payload and no long wait.
        ports->sendRaw(bytes({0x33, 0x33, field >> 8, field & 0xFF, 0x10}) + QByteArray(1100, char(0x01)));
        QElapsedTimer t;
        t.start();
        QCOMPARE(ucReadPacket(&record.packet, &ports.port), -1);
        QVERIFY2(t.elapsed() < loadScaledMs(5000), qPrintable(QString::number(t.elapsed())));
        for (quint8 b : record.after)
            QCOMPARE(b, guard);
        // A good frame right after a bad header is still found.
        ports->sendRaw(bytes({0x33, 0x33, field >> 8, field & 0xFF, 0x10}) + UcEmulator::frame(0x10, bytes({0x09})));
        // Lets the whole second burst arrive before reading starts.
        QThread::msleep(100);
        // Drain the left-over ones of the first burst first.
        int r = -1;
        // Filler bytes from the first burst are still queued, so several reads may fail before the
        // good frame is reached; 80 attempts bound the loop.
        for (int i = 0; i < 80 && r != 0; ++i)
            r = ucReadPacket(&p, &ports.port);
        QCOMPARE(r, 0);
        QCOMPARE(payloadOf(p), bytes({0x09}));
    }

    void largestRecordFitsExactly()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        const QByteArray payload(1024, char(0x7E));
        ports->sendRaw(UcEmulator::frame(0x2A, payload));
        UcPacket p;
        QCOMPARE(ucReadPacket(&p, &ports.port), 0);
        // A 1024-byte payload has length field 1025, the largest the reader accepts.
        QCOMPARE(int(p.length), 1024);
        QCOMPARE(payloadOf(p), payload);
    }

    void pacedBytesAreReadWhole()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // With pacing the emulator sends the frame bytes spread out, so the read has to gather the
        // frame over many small reads.
        ports->setPaced(true);
        const QByteArray payload(145, char(0x21));
        ports->sendRaw(UcEmulator::frame(0x01, payload));
        UcPacket p;
        QCOMPARE(ucReadPacket(&p, &ports.port), 0);
        QCOMPARE(payloadOf(p), payload);
    }

    void bytesPassUnchanged()
    {
        // Line-discipline characters: CR, LF, XON, XOFF, ^C, ^Z, DEL, ^D, 0xFF, NUL.
        const QByteArray special = bytes({0x0D, 0x0A, 0x11, 0x13, 0x03, 0x1A, 0x7F, 0x04, 0xFF, 0x00});
        EmulatedPorts ports;
        QVERIFY(ports.open());
        UcPacket out = packetOf(0x20, special);
        QCOMPARE(ucWritePacket(&out, &ports.port), 0);
        QVERIFY(ports->waitForRequests(1, 2000));
        QCOMPARE(ports->requests().at(0).payload, special);
        // The emulator checked the sum of what it received, so the special bytes went through the
        // port unchanged on the way out as well as in.
        QVERIFY(ports->requests().at(0).checksumOk);
        ports->sendRaw(UcEmulator::frame(0x20, special));
        UcPacket in;
        QCOMPARE(ucReadPacket(&in, &ports.port), 0);
        QCOMPARE(payloadOf(in), special);
    }

    void discoveryFindsTheControllerOnALaterPort()
    {
        EmulatedPorts ports(4);
        ports.at(0).setStatusReplyLength(126);     // wrong length
        ports.at(1).setIdentity("YRVUCX");         // another device
        ports.at(2).setSilent(true);               // a port with nothing on it
        // Ports are numbered from COM1 in the order tried. A 126-byte status reply is reported as
        // Length 127 because the field counts the code byte.
        const QByteArray expected = "Packet length not right in COM1, Length 127\n"
                                    "Device not YRVUCE in COM2\n"
                                    "Couldn't get sync bytes in COM3\n";
        // Discovery gives each controller three silent 50-ms reads to begin its answer; on a
        // heavily loaded machine the line can deliver a reply later than that, so the whole
        // discovery is made again (as EmulatedPorts::open does), each time judged anew.
        constexpr int kDiscoveries = 3;
        int discoveries = 0;
        int opened = -1;
        // 1234 is a marker: ucOpen must replace it when it finds the controller.
        PortHandle port = 1234;
        QByteArrayList lines;
        QByteArray printed;
        // Discovery is repeated while it failed or printed other lines than expected, at most
        // three times, and a port found on an earlier try is closed first.
        while (discoveries < kDiscoveries && (opened != 0 || lines.join() != expected)) {
            if (opened == 0)
                ucClose(&port);
            port = 1234;
            lines.clear();
            setUcDiagnosticListener([&](const QByteArray &l) { lines.append(l); });
            StdoutCapture out;
            opened = ucOpen(&port);
            // Each line goes both to the listener and to stdout; both are compared below.
            printed = out.text();
            out.restore();
            setUcDiagnosticListener(nullptr);
            ++discoveries;
        }
        QCOMPARE(opened, 0);
        QVERIFY(port != 1234);
        QCOMPARE(lines.join(), expected);
        QCOMPARE(printed, expected);
        // The probe goes out byte by byte: the emulator saw exactly the status request, once
        // a discovery.
        QCOMPARE(ports.at(3).receivedBytes(),
                 bytes({0x33, 0x33, 0x00, 0x02, 0x10, 0x01, 0x00, 0x11}).repeated(discoveries));
        // The failed ports were closed again; the found one is held.
        for (int i = 0; i < 3; ++i) {
            // Opening the failed ports again succeeds, which shows ucOpen released them.
            const PortHandle h = Serial::open(ports.at(i).portPath());
            QVERIFY(h != kInvalidPort);
            Serial::close(h);
        }
        // The controller's port cannot be opened a second time while ucOpen holds it.
        QCOMPARE(Serial::open(ports.at(3).portPath()), kInvalidPort);
        ucClose(&port);
    }

    void discoveryDiagnostics_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("bad checksum") << int(UcEmulator::Fault::BadChecksum) << 0 << QByteArray("Checksum didn't match in COM1\n");
        QTest::newRow("length field 0x0100") << int(UcEmulator::Fault::LengthField) << 0x0100 << QByteArray("Packet length not right in COM1, Length 256\n");
        QTest::newRow("cut after the sync") << int(UcEmulator::Fault::Truncated) << 2 << QByteArray("Couldn't get length high byte in COM1\n");
        // After 0x33 0x33 and the length high byte 0x00 the low byte never arrives, and the length
        // is reported as 0.
        QTest::newRow("cut after the length high byte") << int(UcEmulator::Fault::Truncated) << 3 << QByteArray("Packet length not right in COM1, Length 0\n");
        QTest::newRow("cut in the payload") << int(UcEmulator::Fault::Truncated) << 60 << QByteArray("Didn't get all data in payload in COM1\n");
        // 132 bytes are the five header bytes plus the 127-byte status payload, so the cut falls
        // just before the checksum high byte; 133 cuts between the two checksum bytes.
        QTest::newRow("cut before the checksum") << int(UcEmulator::Fault::Truncated) << 132 << QByteArray("Didn't get checksum high byte in COM1\n");
        QTest::newRow("cut in the checksum") << int(UcEmulator::Fault::Truncated) << 133 << QByteArray("Didn't get checksum low byte in COM1\n");
        QTest::newRow("garbage before") << int(UcEmulator::Fault::Garbage) << 3 << QByteArray("Couldn't get sync bytes in COM1\n");
    }
    void discoveryDiagnostics()
    {
        QFETCH(int, fault);
        QFETCH(int, value);
        QFETCH(QByteArray, line);
        EmulatedPorts ports(1);
        ports->scheduleFault(UcEmulator::Fault(fault), value);
        QByteArrayList lines;
        setUcDiagnosticListener([&](const QByteArray &l) { lines.append(l); });
        PortHandle port = kInvalidPort;
        StdoutCapture out;
        const int opened = ucOpen(&port);
        out.restore();
        setUcDiagnosticListener(nullptr);
        QCOMPARE(opened, -1);
        QCOMPARE(lines.join(), line);
        // A failed discovery leaves the caller's handle untouched.
        QCOMPARE(port, kInvalidPort);
    }

    void discoveryWithoutAControllerClosesEveryPort()
    {
        EmulatedPorts ports(2);
        ports.at(0).setSilent(true);
        ports.at(1).setIdentity("OTHER1");
        PortHandle port = 77;
        StdoutCapture out;
        const int opened = ucOpen(&port);
        out.restore();
        QCOMPARE(opened, -1);
        // Without a controller the handle keeps its old value, 77, and every tried port is
        // released again.
        QCOMPARE(port, 77);
        for (int i = 0; i < 2; ++i) {
            const PortHandle h = Serial::open(ports.at(i).portPath());
            QVERIFY(h != kInvalidPort);
            Serial::close(h);
        }
    }

    void discoveryPassesOverMissingPathsSilently()
    {
        UcEmulator emulator;
        // TAMRELO_COM_PORTS gives the list of ports to try, separated by colons; the two missing
        // paths come before the emulator's port.
        qputenv("TAMRELO_COM_PORTS", ("/nonexistent/a:/nonexistent/b:" + emulator.portPath()).toLocal8Bit());
        QByteArrayList lines;
        setUcDiagnosticListener([&](const QByteArray &l) { lines.append(l); });
        PortHandle port = kInvalidPort;
        // Looked for again where the reply came late, as ucOpenOnALoadedMachine does.
        int opened = -1;
        for (int i = 0; i < 3 && opened != 0; ++i) {
            lines.clear();
            opened = ucOpen(&port);
        }
        setUcDiagnosticListener(nullptr);
        QCOMPARE(opened, 0);
        // Paths that cannot be opened add no diagnostic line.
        QVERIFY(lines.isEmpty());
        ucClose(&port);
    }

    void discoveryTakesTheLowerOfTwoControllers()
    {
        EmulatedPorts ports(2);
        QVERIFY(ports.open());
        // Both ports carry a controller. The first is held after opening, and the second is left
        // free.
        QCOMPARE(Serial::open(ports.at(0).portPath()), kInvalidPort);
        const PortHandle second = Serial::open(ports.at(1).portPath());
        QVERIFY(second != kInvalidPort);
        Serial::close(second);
    }

    void discoveryCannotOpenAPortTheProgramHolds()
    {
        EmulatedPorts ports(1);
        QVERIFY(ports.open());
        PortHandle again = kInvalidPort;
        // The only port is already held by ports.open(), so a second discovery finds nothing it
        // can open.
        QCOMPARE(ucOpen(&again), -1);
    }

    void dumpPrintsTheRecord()
    {
        UcPacket p = packetOf(0x2A, bytes({0x02, 0xAB, 0x00}));
        StdoutCapture out;
        ucDumpPacket(p);
        const QByteArray text = out.text();
        out.restore();
        // Code and length print as two upper-case hex digits; every content byte is followed by a
        // space, the last one too.
        QCOMPARE(text, QByteArray("DataCode: 2A, Length: 03\nContents: 02 AB 00 \n"));
    }
};

QTEST_GUILESS_MAIN(TestUcLink)
#include "tst_uclink.moc"
