// The status refresh against the emulated controller: which commands it sends, in
// which order, and what the device area is to show.
#include "console/statusrefresh.h"
#include "device/devicetime.h"
#include "device/uclink.h"
#include "platform/clock.h"
#include "emulatorfixture.h"
#include "emulatedport.h"
#include "ucemulator.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Fixed instant handed to Clock in init, so the PC's controller and sensor tick values are the
// same on every run.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 30, 15, 250));

// A memory-module read reply: the first slot holds a packet when `used`.

}

class TestStatusRefresh : public QObject {
    Q_OBJECT

    UcEmulator *emu = nullptr;
    PortHandle port = kInvalidPort;

    // The controller-clock value the refresh should find or set when the PC time is kNow.
    qint64 pcTicks() const { return ticksFromDateTime(kNow); }
    // The sensor-clock value for kNow: milliseconds since the device epoch converted to sensor
    // ticks.
    qint64 pcSensorTicks() const { return sensorTicksFromMs(msSinceDeviceEpoch(kNow)); }

    // Writes the low 48 bits big-endian into status bytes 5 to 10. For example, 0x010203040506
    // puts 0x01 in byte 5 and 0x06 in byte 10, because i = 0 shifts by 40 bits.
    void setControllerClock(qint64 ticks)
    {
        for (int i = 0; i < 6; ++i)
            emu->setStatusByte(5 + i, quint8((quint64(ticks) >> (8 * (5 - i))) & 0xFF));
    }
    // The same for the sensor clock: the low 40 bits big-endian into KV bytes 6 to 10.
    void setSensorClock(qint64 ticks)
    {
        for (int i = 0; i < 5; ++i)
            emu->setKvByte(6 + i, quint8((quint64(ticks) >> (8 * (4 - i))) & 0xFF));
    }
    // One "data/sub" code per request, in the order the emulator received them.
    QStringList codes() const
    {
        QStringList out;
        for (const auto &r : emu->requests())
            out << requestCode(r);
        return out;
    }
    // Clears the log first, so codes() holds only this refresh's commands and not those from
    // opening the port.
    int read(DeviceView *view)
    {
        emu->clearRequests();
        return readDeviceView(&port, view);
    }

private slots:
    void init()
    {
        Clock::setNowSource([] { return kNow; });
        emu = new UcEmulator;
        QVERIFY(emu->isReady());
        // The emulator's port path is put in the environment before ucOpenOnALoadedMachine opens a
        // port.
        qputenv("TAMRELO_COM_PORTS", emu->portPath().toLocal8Bit());
        // Clocks right, nothing docked: the smallest refresh.
        setControllerClock(pcTicks());
        setSensorClock(pcSensorTicks());
        // Status byte 29 holds the docking flags. The tests use 0x04 for sensors on with nothing
        // docked, 0x05 with a sensor docked, 0x06 with a module and 0x07 with both; 0x00 means
        // sensors off.
        emu->setStatusByte(29, 0x04);
        QCOMPARE(ucOpenOnALoadedMachine(&port), 0);
    }

    void cleanup()
    {
        // The port is closed before the emulator behind it is deleted, and the clock goes back to
        // its normal source.
        ucClose(&port);
        port = kInvalidPort;
        delete emu;
        emu = nullptr;
        Clock::setNowSource(nullptr);
    }

    void controllerClock_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("docked");
        QTest::addColumn<QStringList>("expected");
        const QStringList none{"10/01", "10/20"};
        const QStringList set{"10/01", "20/0f", "10/20"};
        const QStringList setBoth{"10/01", "20/0f", "20/11", "10/20", "20/00"};
        // A controller clock 409 ticks off either way is left alone: only status (10/01) and
        // events (10/20) are sent.
        QTest::newRow("409 behind") << qint64(409) << false << none;
        QTest::newRow("409 ahead") << qint64(-409) << false << none;
        // From 410 ticks off, 20/0f sets the clock between the status and events reads.
        QTest::newRow("410 behind") << qint64(410) << false << set;
        QTest::newRow("410 ahead") << qint64(-410) << false << set;
        // With a sensor docked, the sensor clock is set (20/11) right after the controller's, even
        // though it was right, and the sensor status (20/00) follows events.
        QTest::newRow("410 behind, sensor docked") << qint64(410) << true << setBoth;
    }
    void controllerClock()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, docked);
        QFETCH(QStringList, expected);
        // A positive offset puts the controller clock behind the PC.
        setControllerClock(pcTicks() - offset);
        emu->setStatusByte(29, docked ? 0x05 : 0x04);
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QCOMPARE(codes(), expected);
        // Reads status bytes 5 to 10 back big-endian, the inverse of setControllerClock, to check
        // the value that was written.
        if (expected.contains("20/0f")) {
            // The clock is set to the PC's present moment.
            const QByteArray s = emu->status();
            qint64 set = 0;
            for (int i = 5; i <= 10; ++i)
                set = (set << 8) | quint8(s.at(i));
            QCOMPARE(set, pcTicks());
        }
    }

    // The sensor clock's limit is 25 sensor ticks either way. A sensor-only correction comes after
    // the sensor status read, not after the status read as in controllerClock.
    void sensorClock_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("set");
        QTest::newRow("25 behind") << qint64(25) << false;
        QTest::newRow("25 ahead") << qint64(-25) << false;
        QTest::newRow("26 behind") << qint64(26) << true;
        QTest::newRow("26 ahead") << qint64(-26) << true;
    }
    void sensorClock()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, set);
        emu->setStatusByte(29, 0x05);
        setSensorClock(pcSensorTicks() - offset);
        DeviceView view;
        QCOMPARE(read(&view), 0);
        const QStringList expected = set ? QStringList{"10/01", "10/20", "20/00", "20/11"}
                                         : QStringList{"10/01", "10/20", "20/00"};
        QCOMPARE(codes(), expected);
    }

    // Exercises every branch in one refresh: both clocks set, then events, sensor status, the
    // channel correction and the module walk.
    void fullRefreshInOrder()
    {
        // Clock off, a sensor docked on another channel, a module a sixth full.
        setControllerClock(pcTicks() + 5000);
        emu->setStatusByte(29, 0x07);
        emu->setSlotPdn(0, 7);
        emu->setKvByte(14, 20);
        // Answers module reads as full below 0xBFFE. The first block and the probes at 0x3FFC and
        // 0x7FFD hold data, and 0xBFFE is the first empty one.
        emu->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode != 0x2A || r.subCommand() != 0x00)
                return std::nullopt;
            // The probe at 0xC000 reads the block at 0xBFFE: empty.
            return mmBlockFrame(mmRequestAddress(r) < 0xBFFE);
        });
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QCOMPARE(codes(), (QStringList{"10/01", "20/0f", "20/11", "10/20", "20/00", "20/03", "2a/00", "2a/00",
                                       "2a/00", "2a/00"}));
        const auto requests = emu->requests();
        // Request 5 is the 20/03 channel correction; its payload byte 1 carries 15, the
        // controller's channel, while the docked sensor's KV byte 14 says 20.
        QCOMPARE(quint8(requests.at(5).payload.at(1)), quint8(15));  // the controller's channel
        QList<int> addresses;
        for (int i = 6; i < requests.size(); ++i)
            addresses << mmRequestAddress(requests.at(i));
        QCOMPARE(addresses, (QList<int>{0, 0x3FFC, 0x7FFD, 0xBFFE}));
        // 0xBFFE out of the last probe address 0x4BFFF is 15.8 percent, and the expected value
        // drops the fraction.
        QCOMPARE(view.moduleFillPercent, 15);
        QVERIFY(view.moduleHasData);
        QVERIFY(view.rows[0].enabled);
    }

    // Occupied slots among the first four are packed into the rows. PDNs in slots 2 and 4 become
    // rows 0 and 1, and the unused rows show kNoPdn.
    void rowsFromSlots()
    {
        emu->setSlotPdn(1, 31);
        emu->setSlotPdn(3, 200);
        emu->setSlotPdn(5, 77);  // slots 5 to 8 are never shown
        // Each slot's settings are two status bytes, 39 and 41 for slot 1, with 12 bytes between
        // slots.
        emu->setStatusByte(51, 0x03);  // slot 2: RF and DTap
        emu->setStatusByte(53, 0x00);
        emu->setStatusByte(75, 0x00);  // slot 4: MM alone
        emu->setStatusByte(77, 0x01);
        emu->setStatusByte(39, 0x03);  // an empty slot's settings are not shown
        emu->setStatusByte(41, 0x01);
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QVERIFY(view.controllerFound);
        QCOMPARE(view.slotPdn(0), quint8(31));
        QCOMPARE(view.slotPdn(1), quint8(200));
        QCOMPARE(view.slotPdn(2), kNoPdn);
        QCOMPARE(view.slotPdn(3), kNoPdn);
        QVERIFY(view.rows[0].shown && view.rows[1].shown && !view.rows[2].shown && !view.rows[3].shown);
        QVERIFY(view.rows[0].rf && !view.rows[0].mm && view.rows[0].dtap);
        QVERIFY(!view.rows[1].rf && view.rows[1].mm && !view.rows[1].dtap);
        QVERIFY(!view.rows[0].enabled && !view.rows[1].enabled);
    }

    // Only the row whose PDN matches the docked sensor's (KV byte 13) is enabled. Its differs
    // flags compare the stored settings with the sensor's own.
    void dockedSensorRow()
    {
        emu->setStatusByte(29, 0x05);
        emu->setSlotPdn(0, 3);
        emu->setSlotPdn(1, 4);
        emu->setSlotPdn(2, 7);
        emu->setStatusByte(39 + 24, 0x03);  // stored for slot 3: RF and DTap, no MM
        emu->setStatusByte(41 + 24, 0x00);
        emu->setKvByte(13, 7);
        emu->setKvByte(15, 0x01);  // the sensor: RF alone, writing the module
        emu->setKvByte(17, 0x01);
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QVERIFY(!view.rows[0].enabled && !view.rows[1].enabled && view.rows[2].enabled);
        // RF is on both in the stored settings and on the sensor, so only MM and DTap differ.
        QVERIFY(!view.rows[2].rfDiffers);
        QVERIFY(view.rows[2].mmDiffers);
        QVERIFY(view.rows[2].dtapDiffers);
        QVERIFY(!view.unpairedShown);
        // The sensor's channel byte is left at the emulator's value here, and no correction is
        // sent.
        QVERIFY(!codes().contains("20/03"));  // same channel: not touched
    }

    // A sensor counts as unpaired both when its PDN sits only in slot 5, which is never shown, and
    // when it has PDN 255.
    void unpairedSensor_data()
    {
        QTest::addColumn<int>("pdn");
        QTest::newRow("not in a shown slot") << 9;
        QTest::newRow("no PDN at all") << 255;
    }
    // With no row enabled, the channel that differs (20) is still not corrected.
    void unpairedSensor()
    {
        QFETCH(int, pdn);
        emu->setStatusByte(29, 0x05);
        emu->setSlotPdn(0, 3);
        emu->setSlotPdn(4, 9);  // slot 5 is not shown
        emu->setKvByte(13, quint8(pdn));
        emu->setKvByte(14, 20);
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QVERIFY(view.unpairedShown);
        QCOMPARE(int(view.unpairedPdn), pdn);
        for (const SensorRowView &r : view.rows)
            QVERIFY(!r.enabled);
        // The channel is only corrected on a sensor of a row.
        QVERIFY(!codes().contains("20/03"));
    }

    // The reply length is one byte plus seven per record. Stray bytes that make no whole record
    // are ignored, for example 25 is three records and three extra bytes.
    void events_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("upload");
        // With no records, the text says "No tags" and upload stays off.
        QTest::newRow("length 1") << 0 << 0 << "No tags" << false;
        QTest::newRow("length 7: no whole record") << 0 << 6 << "No tags" << false;
        QTest::newRow("length 8") << 1 << 0 << "20120928_090000 (1)" << true;
        QTest::newRow("length 22") << 3 << 0 << "20120928_090000 (3)" << true;
        QTest::newRow("length 25") << 3 << 3 << "20120928_090000 (3)" << true;
    }
    void events()
    {
        QFETCH(int, records);
        QFETCH(int, extraBytes);
        QFETCH(QString, text);
        QFETCH(bool, upload);
        QVector<QPair<qint64, quint8>> list;
        for (int i = 0; i < records; ++i)
            list.append({4096LL * 3600 + 2048 + 4096 * 60 * i, quint8(1 + i % 2)});  // 09:00:00.5, ...
        emu->setEvents(list);
        emu->setEventReplyExtraBytes(extraBytes);
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QVERIFY(view.tagsRead);
        QCOMPARE(view.tagText, text);
        QCOMPARE(view.tagUploadEnabled, upload);
    }

    void sensorsSwitch_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("off");
        // Bit 0x04 of status byte 29 keeps the sensors on; without it sensorsOff is set.
        QTest::newRow("on") << 0x04 << false;
        QTest::newRow("off") << 0x00 << true;
    }
    void sensorsSwitch()
    {
        QFETCH(int, flags);
        QFETCH(bool, off);
        emu->setStatusByte(29, quint8(flags));
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QCOMPARE(view.sensorsOff, off);
    }

    void emptyModule()
    {
        emu->setStatusByte(29, 0x06);
        emu->setMemoryModule({});
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QVERIFY(view.moduleShown);
        QVERIFY(!view.moduleHasData);
        QCOMPARE(view.moduleIdText, QStringLiteral("Empty"));
        QCOMPARE(view.moduleFirstEntryText, QStringLiteral("No Data"));
        // An empty first block ends the module read, with no probes.
        QCOMPARE(codes().count("2a/00"), 1);
    }

    void moduleWithData()
    {
        emu->setStatusByte(29, 0x06);
        // One hour and a half second after the device epoch, sensor 42.
        emu->setMemoryModule({mmStoredPacket(4096LL * 3600 + 2048, 42), mmStoredPacket(4096LL * 3600 + 3072, 42)});
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QVERIFY(view.moduleHasData);
        QCOMPARE(view.moduleIdText, QStringLiteral("( 42 )"));
        QCOMPARE(view.moduleFirstEntryText, QStringLiteral("20120928_090000"));
        // The first probe, at 0x3FFC, finds an empty block; 0x3FFC out of 0x4BFFF is 5.3 percent,
        // shown as 5, after two reads.
        QCOMPARE(view.moduleFillPercent, 5);
        QCOMPARE(codes().count("2a/00"), 2);
    }

    // When every block reads full, probing runs to the last address.
    void fullModule()
    {
        emu->setStatusByte(29, 0x06);
        emu->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode != 0x2A || r.subCommand() != 0x00)
                return std::nullopt;
            return mmBlockFrame(true);
        });
        DeviceView view;
        QCOMPARE(read(&view), 0);
        QCOMPARE(view.moduleFillPercent, 100);
        const auto requests = emu->requests();
        QList<int> addresses;
        for (const auto &r : requests)
            if (r.dataCode == 0x2A)
                addresses << mmRequestAddress(r);
        // There is one read of the first block and 19 probes, the last at 0x4BFFF.
        QCOMPARE(addresses.size(), 20);  // the first block and 19 probes
        QCOMPARE(addresses.at(1), 0x3FFC);
        QCOMPARE(addresses.last(), 0x4BFFF);
    }

    // The number is the index, after clearRequests, of the request the emulator leaves unanswered.
    void failingCommand_data()
    {
        QTest::addColumn<int>("failingRequest");
        QTest::addColumn<QString>("code");
        // Sensor docked (clock right), module docked with data: status, events, sensor
        // status, first block, first probe.
        QTest::newRow("status") << 0 << "10/01";
        QTest::newRow("events") << 1 << "10/20";
        QTest::newRow("sensor status") << 2 << "20/00";
        QTest::newRow("first block") << 3 << "2a/00";
        QTest::newRow("probe") << 4 << "2a/00";
    }
    void failingCommand()
    {
        QFETCH(int, failingRequest);
        QFETCH(QString, code);
        emu->setStatusByte(29, 0x07);
        emu->setMemoryModule({mmStoredPacket(0, 1)});
        emu->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode != 0x2A || r.subCommand() != 0x00)
                return std::nullopt;
            return mmBlockFrame(true);
        });
        emu->clearRequests();
        emu->scheduleFault(UcEmulator::Fault::Silent, 0, failingRequest);
        DeviceView view;
        QCOMPARE(readDeviceView(&port, &view), -1);
        const QStringList sent = codes();
        // The refresh stops at the first unanswered command and returns -1.
        QCOMPARE(sent.size(), failingRequest + 1);  // nothing after the failure
        QCOMPARE(sent.last(), code);
        // controllerFound is set only once the status reply has arrived, so a failure on request 0
        // leaves it false.
        QCOMPARE(view.controllerFound, failingRequest > 0);
    }

    // switchModulesOn sends 20/23 and then 20/21, and the refresh's first read must wait at least
    // kModuleOnWaitMs after 20/21.
    void modulesOnThenWait()
    {
        QElapsedTimer clock;
        QList<qint64> at;
        // Returns nothing, so the emulator's own reply is used; the responder only stamps the time
        // of each request.
        emu->setResponder([&](const UcEmulator::Request &) -> std::optional<QByteArray> {
            at << clock.elapsed();
            return std::nullopt;
        });
        emu->clearRequests();
        clock.start();
        switchModulesOn(&port);
        DeviceView view;
        QCOMPARE(readDeviceView(&port, &view), 0);
        QCOMPARE(codes().mid(0, 3), (QStringList{"20/23", "20/21", "10/01"}));
        QVERIFY2(at.at(2) - at.at(1) >= kModuleOnWaitMs, qPrintable(QString::number(at.at(2) - at.at(1))));
    }
};

QTEST_GUILESS_MAIN(TestStatusRefresh)
#include "tst_statusrefresh.moc"
