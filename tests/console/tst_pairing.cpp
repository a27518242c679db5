/*
 * Tests the console's sensor pairing and per-slot setting logic, first as pure functions over a
 * controller status block, then as whole request sequences against an emulated controller and
 * docked sensor. The pure functions cover slot planning, quietest channel choice, PDN drawing,
 * setting commands and slot lookup. The helpers build and read status blocks whose slot PDNs start
 * at byte 20. The sequence tests compare the emulator's request trace, the slots and channel it
 * ends with, and any progress display shown. Pairing rows fix the current time through
 * Clock::setNowSource, which cleanup resets after every test.
 */
#include "console/pairing.h"
#include "console/slotsettings.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "platform/clock.h"
#include "emulatorrequests.h"
#include "scriptedprompt.h"

#include <QTest>

namespace {

using Bytes = QByteArray;
using EnergyMap = QMap<int, int>;

// Builds a status block with the given PDNs in slots from byte 20 on, padding the remaining slots
// with kNoPdn. For example {255, 4} leaves slot 1 empty, puts 4 in slot 2 and leaves slots 3
// onward empty. Values must fit in a byte.
UcStatus statusWithSlots(const QVector<int> &pdns)
{
    UcStatus s;
    for (int i = 0; i < UcStatus::kSlots; ++i)
        s.bytes[20 + i] = i < pdns.size() ? quint8(pdns.at(i)) : UcStatus::kNoPdn;
    return s;
}

// What the channel scan sends, then the request of the chosen channel.
QString scanTrace(bool readingsFail, int chosen)
{
    // Each scanned channel adds two entries: the controller switched to it, then its energy
    // reading. The reading entry's form depends on whether replies fail. A last switch goes to the
    // chosen channel, so the scan always ends one request past the loop.
    QStringList t;
    // Uppercasing the whole string only changes the hex digits: channel 12 becomes "20/08:0C", not
    // "20/08:0c".
    for (int ch = kFirstZigBeeChannel; ch < kFirstZigBeeChannel + kZigBeeChannels; ++ch)
        t << QStringLiteral("20/08:%1").arg(ch, 2, 16, QLatin1Char('0')).toUpper()
          << (readingsFail ? QStringLiteral("10/10") : QStringLiteral("10/10*100"));
    t << QStringLiteral("20/08:%1").arg(chosen, 2, 16, QLatin1Char('0')).toUpper();
    return t.join(QLatin1Char(' '));
}

// Reads the slot PDNs back from a raw status reply, the inverse of statusWithSlots. The quint8
// cast keeps 255 from turning negative through a signed char.
QVector<int> slotsOf(const QByteArray &status)
{
    QVector<int> pdns;
    for (int i = 0; i < UcStatus::kSlots; ++i)
        pdns.append(quint8(status.at(20 + i)));
    return pdns;
}

// All eight slots empty. The expected vectors below are eight long, matching UcStatus::kSlots.
const QVector<int> kEmpty8 = {255, 255, 255, 255, 255, 255, 255, 255};

}

class TestPairing : public QObject {
    Q_OBJECT
private slots:
    // Pairing tests install a fixed clock; resetting it here keeps one row's time out of every
    // later test.
    void cleanup() { Clock::setNowSource(nullptr); }

    void plan_data()
    {
        QTest::addColumn<QVector<int>>("pdns");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("scan");
        // Only the first four slots are candidates. The target is the first empty one, or -1 when
        // none is free. A channel scan is expected only when those four are all empty, which the
        // last row shows ignores paired slots 5 and 6.
        QTest::newRow("all empty: slot 1, scan") << kEmpty8 << 0 << true;
        QTest::newRow("slot 1 empty, slot 2 paired") << QVector<int>{255, 4} << 0 << false;
        QTest::newRow("slots 1-3 paired") << QVector<int>{1, 2, 3} << 3 << false;
        QTest::newRow("slot 2 free between") << QVector<int>{1, 255, 3, 4} << 1 << false;
        QTest::newRow("all four paired") << QVector<int>{1, 2, 3, 4} << -1 << false;
        QTest::newRow("hidden slots do not count") << QVector<int>{255, 255, 255, 255, 9, 10} << 0 << true;
    }
    void plan()
    {
        QFETCH(QVector<int>, pdns);
        QFETCH(int, target);
        QFETCH(bool, scan);
        const PairingPlan p = planPairing(statusWithSlots(pdns));
        QCOMPARE(p.targetSlot, target);
        QCOMPARE(p.scanChannels, scan);
    }

    void quietestChannel_data()
    {
        QTest::addColumn<QVector<int>>("energies");
        QTest::addColumn<int>("channel");
        // Index i stands for channel 11 + i. A reading of -1 marks a failed measurement.
        QVector<int> loud(16, 40);
        QVector<int> firstOfEqual = loud;
        firstOfEqual[0] = 30;
        firstOfEqual[1] = 12;
        firstOfEqual[2] = 12;
        // Indices 1 and 2 both read 12, the lowest value, so the lower channel, 12, is chosen.
        QTest::newRow("first of the equal lowest") << firstOfEqual << 12;
        QTest::newRow("all equal: the lowest channel") << QVector<int>(16, 0) << 11;
        QTest::newRow("every reading failed") << QVector<int>(16, -1) << 11;
        QVector<int> failures(16, -1);
        failures[9] = 200;
        failures[15] = 199;
        QTest::newRow("failed readings never win") << failures << 26;
        QVector<int> last = loud;
        last[15] = 0;
        QTest::newRow("quietest is the last") << last << 26;
        QVector<int> zeroFailed = loud;
        zeroFailed[0] = -1;
        zeroFailed[3] = 39;
        // Index 0 failed and index 3 reads 39, below the other 40s, so the answer is 11 + 3 = 14.
        // A failure is not treated as zero energy.
        QTest::newRow("a failure is not quiet") << zeroFailed << 14;
    }
    void quietestChannel()
    {
        QFETCH(QVector<int>, energies);
        QFETCH(int, channel);
        QCOMPARE(chooseQuietestChannel(energies), channel);
    }

    void newPdn_data()
    {
        QTest::addColumn<QVector<int>>("pdns");
        QTest::addColumn<int>("oldPdn");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("pdn");
        // Rounding down to a multiple of 255 makes base + n draw n, so each row picks its starting
        // draw directly.
        const qint64 base = 1765000000000LL / 255 * 255;  // ms % 255 == 0
        QTest::newRow("free draw kept") << QVector<int>{7} << 7 << base + 40 << 40;
        // A draw equal to the sensor's old PDN moves up by one: 40 becomes 41.
        QTest::newRow("equal to the old PDN") << QVector<int>{40} << 40 << base + 40 << 41;
        QTest::newRow("equal to another slot") << QVector<int>{7, 41} << 7 << base + 41 << 42;
        // Draw 100 is taken by hidden slot 5, and 101 to 103 by slots 6 to 8, so stepping upward
        // ends at 104.
        QTest::newRow("hidden slots too") << QVector<int>{7, 255, 255, 255, 100, 101, 102, 103} << 7 << base + 100 << 104;
        // Draws stay in 0..254; stepping past 254 (taken here) wraps to 0, never 255.
        QTest::newRow("never 255: wraps to 0") << QVector<int>{254, 3} << 254 << base + 254 << 0;
        // Draw 0 is taken by slot 1 and 1 by slot 3; slot 2's 255 means empty and does not block.
        // So the result is 2.
        QTest::newRow("old PDN 255, slot in use") << QVector<int>{0, 255, 1} << 255 << base << 2;
    }
    void newPdn()
    {
        QFETCH(QVector<int>, pdns);
        QFETCH(int, oldPdn);
        QFETCH(qint64, ms);
        QFETCH(int, pdn);
        QCOMPARE(int(drawNewPdn(statusWithSlots(pdns), quint8(oldPdn), ms)), pdn);
    }

    // The pairing sequence against the emulated controller.
    void pairing_data()
    {
        QTest::addColumn<QVector<int>>("slotPdns");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("sensorPdn");
        QTest::addColumn<EnergyMap>("energy");
        QTest::addColumn<bool>("readingsFail");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QVector<int>>("slotsAfter");
        QTest::addColumn<int>("channelAfter");

        const qint64 base = 1765000000000LL / 255 * 255;
        // Trace entries read as subcommand requests: 20/03 sends the channel (15 here, the
        // controller's present one), 20/00 reads the sensor and 20/09 stores it in the target slot
        // (index 1). Result 0 is a pairing and slot 2 ends holding the sensor's PDN 7.
        QTest::newRow("free slot on the present channel")
            << QVector<int>{5, 255, 9, 255, 255, 255, 255, 255} << 0x07 << 7 << EnergyMap() << false << base << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/09:01" << QVector<int>{5, 7, 9, 255, 255, 255, 255, 255} << 15;
        QTest::newRow("slot 1 empty, slot 2 paired")
            << QVector<int>{255, 5, 255, 255, 255, 255, 255, 255} << 0x07 << 7 << EnergyMap() << false << base << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/09:00" << QVector<int>{7, 5, 255, 255, 255, 255, 255, 255} << 15;
        QTest::newRow("slots 1-3 paired: slot 4")
            << QVector<int>{1, 2, 3, 255, 255, 255, 255, 255} << 0x07 << 7 << EnergyMap() << false << base << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/09:03" << QVector<int>{1, 2, 3, 7, 255, 255, 255, 255} << 15;
        // With all four visible slots full, pairing stops after the first status read with -1 and
        // nothing changes.
        QTest::newRow("all four slots full")
            << QVector<int>{1, 2, 3, 4, 255, 255, 255, 255} << 0x07 << 7 << EnergyMap() << false << base << -1
            << "10/01" << QVector<int>{1, 2, 3, 4, 255, 255, 255, 255} << 15;
        // Clearing bit 0 of status byte 29 (0x06 instead of 0x07) is the row's "no docked sensor"
        // case. It fails with -2 after one status read.
        QTest::newRow("no docked sensor")
            << kEmpty8 << 0x06 << 7 << EnergyMap() << false << base << -2
            << "10/01" << kEmpty8 << 15;
        EnergyMap quiet;
        for (int ch = 11; ch <= 26; ++ch)
            quiet[ch] = 40 + ch;
        // Channel 11 reads 30 and channels 12 and 13 tie at 12, below the rest (40 + channel). The
        // scan settles on 12, sent to the sensor as 0C.
        quiet[11] = 30;
        quiet[12] = 12;
        quiet[13] = 12;
        QTest::newRow("scan picks the quietest, ties to the lower")
            << kEmpty8 << 0x07 << 7 << quiet << false << base << 0
            << "10/01 " + scanTrace(false, 12) + " 20/05:07 20/03:0C 20/00 20/09:00"
            << QVector<int>{7, 255, 255, 255, 255, 255, 255, 255} << 12;
        // Failing readings make every channel equally unusable, so channel 11 (0B) is chosen.
        QTest::newRow("scan: every reading fails, channel 11")
            << kEmpty8 << 0x07 << 7 << EnergyMap() << true << base << 0
            << "10/01 " + scanTrace(true, 11) + " 20/05:07 20/03:0B 20/00 20/09:00"
            << QVector<int>{7, 255, 255, 255, 255, 255, 255, 255} << 11;
        // The sensor's PDN 7 is already in slot 1. The draw 200 is taken, and so are 201 to 203 in
        // slots 5, 6 and 8, so 204 (CC) is sent before the sensor is stored in slot 2.
        QTest::newRow("duplicate PDN replaced by one unused in all eight slots")
            << QVector<int>{7, 255, 200, 255, 201, 202, 255, 203} << 0x07 << 7 << EnergyMap() << false << base + 200 << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/02:CC 20/09:01"
            << QVector<int>{7, 204, 200, 255, 201, 202, 255, 203} << 15;
        // A sensor PDN of 255 also forces a new one: draw 5 is taken by slot 1, so 6 is sent.
        QTest::newRow("sensor without a PDN gets one")
            << QVector<int>{5, 255, 255, 255, 255, 255, 255, 255} << 0x07 << 255 << EnergyMap() << false << base + 5 << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/02:06 20/09:01"
            << QVector<int>{5, 6, 255, 255, 255, 255, 255, 255} << 15;
        QTest::newRow("PDN of a hidden slot replaced")
            << QVector<int>{5, 255, 255, 255, 255, 9, 255, 255} << 0x07 << 9 << EnergyMap() << false << base + 9 << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/02:0A 20/09:01"
            << QVector<int>{5, 10, 255, 255, 255, 9, 255, 255} << 15;
        // PDN 77 is unused in every slot, so no 20/02 request is sent and the sensor keeps it.
        QTest::newRow("new PDN kept")
            << QVector<int>{5, 255, 255, 255, 255, 255, 255, 255} << 0x07 << 77 << EnergyMap() << false << base << 0
            << "10/01 20/05:07 20/03:0F 20/00 20/09:01"
            << QVector<int>{5, 77, 255, 255, 255, 255, 255, 255} << 15;
    }
    void pairing()
    {
        QFETCH(QVector<int>, slotPdns);
        QFETCH(int, flags);
        QFETCH(int, sensorPdn);
        QFETCH(EnergyMap, energy);
        QFETCH(bool, readingsFail);
        QFETCH(qint64, ms);
        QFETCH(int, result);
        QFETCH(QString, trace);
        QFETCH(QVector<int>, slotsAfter);
        QFETCH(int, channelAfter);

        // pairNewSensor draws PDNs from this clock, so each row's ms fixes the drawn PDN just as
        // in newPdn.
        Clock::setNowSource([ms] { return QDateTime::fromMSecsSinceEpoch(ms); });
        EmulatedPorts ports;
        for (int i = 0; i < slotPdns.size(); ++i)
            ports->setSlotPdn(i, quint8(slotPdns.at(i)));
        // Status byte 29 holds the flags column; key-value byte 13 holds the docked sensor's PDN.
        ports->setStatusByte(29, quint8(flags));
        ports->setKvByte(13, quint8(sensorPdn));
        for (auto it = energy.begin(); it != energy.end(); ++it)
            ports->setChannelEnergy(it.key(), it.value());
        if (readingsFail)
            // An energy reply too short to be one.
            ports->setResponder(answerInstead(0x10, 0x10, UcEmulator::frame(0x10, QByteArray(1, char(0x11)))));
        RecordingProgressFactory progress;
        QVERIFY(ports.open());

        QCOMPARE(pairNewSensor(&ports.port), result);
        QCOMPARE(requestTrace(ports->requests()), trace);
        QCOMPARE(slotsOf(ports->status()), slotsAfter);
        // Status byte 28 is the controller's channel after pairing; on success the sensor's byte
        // 14 must match it.
        QCOMPARE(int(quint8(ports->status().at(28))), channelAfter);
        if (result == 0)
            QCOMPARE(int(quint8(ports->kvStatus().at(14))), channelAfter);

        // Only a scan sends energy requests, so their presence in the expected trace tells whether
        // one progress display should have appeared.
        const bool scanned = trace.contains(QLatin1String("10/10"));
        QCOMPARE(progress.records.size(), scanned ? 1 : 0);
        if (scanned) {
            QCOMPARE(progress.records.at(0).spec.label, QStringLiteral("Measuring ZigBee Channels"));
            QVERIFY(progress.records.at(0).spec.cancelText.isEmpty());
            // The display has no cancel button and must finish at its maximum of 15.
            QCOMPARE(progress.records.at(0).spec.maximum, 15);
            QCOMPARE(progress.records.at(0).values.last(), 15);
        }
    }

    void pairingSensorProblems_data()
    {
        QTest::addColumn<int>("failingSub");
        QTest::addColumn<int>("result");
        // One 0x20 subcommand at a time is answered with a non-acknowledgement. A refusal on the
        // sensor's side (channel, status, new PDN) gives -2, while a refused store into the
        // controller slot gives -1.
        QTest::newRow("sensor channel refused") << 0x03 << -2;
        QTest::newRow("sensor status unreadable") << 0x00 << -2;
        QTest::newRow("new PDN refused") << 0x02 << -2;
        QTest::newRow("slot not stored") << 0x09 << -1;
    }
    void pairingSensorProblems()
    {
        QFETCH(int, failingSub);
        QFETCH(int, result);
        EmulatedPorts ports;
        // Slot 1 holds 7, the PDN the emulated sensor is left with here, so the sequence reaches
        // the 20/02 request too.
        ports->setSlotPdn(0, 7);  // the sensor's PDN is taken: a new one is sent
        ports->setResponder(answerInstead(0x20, failingSub, notAnAcknowledgement(0x20)));
        QVERIFY(ports.open());
        QCOMPARE(pairNewSensor(&ports.port), result);
    }

    // The controller's answer to "remember" lost, garbled or replaced, or the line dead
    // for a while from it: before pairing reports a controller problem it asks the
    // controller what its slot holds, and a slot that holds the sensor is a pairing.
    void rememberUnclear_data()
    {
        addRememberUnclearRows();
    }
    void rememberUnclear()
    {
        QFETCH(LineMisbehaviour, misbehaviour);
        QFETCH(bool, stored);
        QFETCH(bool, paired);
        // Slot 1 holds 5 and the sensor's PDN 7 is free, so the full sequence stores 7 in slot 2
        // (index 1) without a new PDN.
        const QString sequence = QStringLiteral("10/01 20/05:07 20/03:0F 20/00 20/09:01");
        EmulatedPorts ports;
        ports->setSlotPdn(0, 5);
        ports->setKvByte(13, 7);
        misbehaviour(*ports);
        QVERIFY(ports.open());
        // The outcome follows the slot's content, not the lost answer: stored means Paired,
        // otherwise ControllerProblem.
        QCOMPARE(pairNewSensor(&ports.port), paired ? int(PairingResult::Paired) : int(PairingResult::ControllerProblem));
        QCOMPARE(slotsOf(ports->status()), (QVector<int>{5, stored ? 7 : 255, 255, 255, 255, 255, 255, 255}));
        // Then only questions: one status request for each answer that did not come, three
        // at most.
        const QString trace = requestTrace(ports->requests());
        QVERIFY2(trace == sequence + QStringLiteral(" 10/01") || trace == sequence + QStringLiteral(" 10/01*2")
                     || trace == sequence + QStringLiteral(" 10/01*3"),
                 qPrintable(trace));
    }

    void sensorKeepsItsOldChannel()
    {
        EmulatedPorts ports;
        ports->setSlotPdn(0, 5);
        // The sensor acknowledges but stays where it was.
        ports->setResponder(answerInstead(0x20, 0x03, UcEmulator::frame(0x40, QByteArray(1, '\0'))));
        ports->setKvByte(14, 20);
        QVERIFY(ports.open());
        // The sensor read (20/00) shows it did not move, so pairing reports a sensor problem and
        // never stores a slot.
        QCOMPARE(pairNewSensor(&ports.port), -2);
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("10/01 20/05:07 20/03:0F 20/00"));
    }

    // --- per-slot settings ---------------------------------------------------------

    void settingCommand_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("value");
        const int rf = int(SlotSetting::Rf), mm = int(SlotSetting::Mm), dt = int(SlotSetting::DoubleTap);
        const int R = SensorSettingCommand::RfMode, M = SensorSettingCommand::MmWrite;
        for (int mode = 0; mode < 4; ++mode) {
            const QByteArray m = QByteArray::number(mode);
            // Mode bit 0 is RF and bit 1 is double tap. Each switch rewrites its own bit and keeps
            // the other's present value, e.g. RF on in mode 2 gives 3.
            QTest::newRow("RF on, mode " + m) << rf << true << mode << R << ((mode & 2) | 1);
            QTest::newRow("RF off, mode " + m) << rf << false << mode << R << (mode & 2);
            QTest::newRow("DTap on, mode " + m) << dt << true << mode << R << ((mode & 1) | 2);
            QTest::newRow("DTap off, mode " + m) << dt << false << mode << R << (mode & 1);
            // Multi-mode has its own write command whose value is just on or off, whatever the
            // mode byte holds.
            QTest::newRow("MM on, mode " + m) << mm << true << mode << M << 1;
            QTest::newRow("MM off, mode " + m) << mm << false << mode << M << 0;
        }
        // Mode 0xFF with RF off gives 2: all bits but the double-tap bit are dropped.
        QTest::newRow("RF off keeps only the double-tap bit") << rf << false << 0xFF << R << 2;
    }
    void settingCommand()
    {
        QFETCH(int, setting);
        QFETCH(bool, checked);
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(int, value);
        const SensorSettingCommand c = slotSettingCommand(SlotSetting(setting), checked, quint8(mode));
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(c.value, value);
    }

    void slotOfPdn_data()
    {
        QTest::addColumn<QVector<int>>("pdns");
        QTest::addColumn<int>("pdn");
        QTest::addColumn<int>("slot");
        // The first slot holding the PDN wins: 9 sits in slots 2 and 3, so index 1.
        QTest::newRow("first of two") << QVector<int>{1, 9, 9} << 9 << 1;
        // A PDN found only in hidden slot 5 has no slot, and neither does 255, the empty marker.
        QTest::newRow("not shown") << QVector<int>{1, 2, 3, 4, 9} << 9 << -1;
        QTest::newRow("an empty row has no slot") << QVector<int>{1, 255} << 255 << -1;
        QTest::newRow("slot 4") << QVector<int>{1, 2, 3, 4} << 4 << 3;
    }
    void slotOfPdn()
    {
        QFETCH(QVector<int>, pdns);
        QFETCH(int, pdn);
        QFETCH(int, slot);
        QCOMPARE(controllerSlotOfPdn(statusWithSlots(pdns), quint8(pdn)), slot);
    }
    // A row's setting button: the command for the docked sensor's present mode, then
    // the slot stored again; nothing at all when another sensor is docked.
    void slotSettingSequence_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("sensorPdn");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("trace");
        const int rf = int(SlotSetting::Rf), mm = int(SlotSetting::Mm), dt = int(SlotSetting::DoubleTap);
        // The sensor's mode byte (kv byte 15) is 3, so RF off writes 2 via 20/04. Slot 3 (index 2)
        // is then cleared with 20/0A and stored again with 20/09. The mode bytes follow
        // settingCommand's rules.
        QTest::newRow("RF off, mode 3") << rf << false << 9 << 3 << 0 << "10/01 20/00 20/04:02 20/0A:02 20/09:02";
        QTest::newRow("DTap off, mode 3") << dt << false << 9 << 3 << 0 << "10/01 20/00 20/04:01 20/0A:02 20/09:02";
        QTest::newRow("DTap on, mode 0") << dt << true << 9 << 0 << 0 << "10/01 20/00 20/04:02 20/0A:02 20/09:02";
        QTest::newRow("MM on") << mm << true << 9 << 1 << 0 << "10/01 20/00 20/06:01 20/0A:02 20/09:02";
        QTest::newRow("MM off") << mm << false << 9 << 1 << 0 << "10/01 20/00 20/06:00 20/0A:02 20/09:02";
        // The docked sensor has PDN 4, not the row's 9, so after reading it nothing is written and
        // the result is 1.
        QTest::newRow("swapped sensor: nothing changed") << rf << true << 4 << 0 << 1 << "10/01 20/00";
    }
    void slotSettingSequence()
    {
        QFETCH(int, setting);
        QFETCH(bool, checked);
        QFETCH(int, sensorPdn);
        QFETCH(int, mode);
        QFETCH(int, result);
        QFETCH(QString, trace);
        EmulatedPorts ports;
        // The row's PDN 9 is in slot 3 (index 2) and another sensor's 4 in slot 1, so the checks
        // below see whether only slot 3 was rewritten.
        ports->setSlotPdn(0, 4);
        ports->setSlotPdn(1, 255);
        ports->setSlotPdn(2, 9);
        ports->setKvByte(13, quint8(sensorPdn));
        ports->setKvByte(15, quint8(mode));
        QVERIFY(ports.open());
        QCOMPARE(changeSlotSetting(&ports.port, 9, SlotSetting(setting), checked), result);
        QCOMPARE(requestTrace(ports->requests()), trace);
        QCOMPARE(int(quint8(ports->status().at(22))), 9);
        QCOMPARE(int(quint8(ports->status().at(20))), 4);  // the other sensor's slot untouched
    }

    void slotActionsSkipAMissingSlot()
    {
        EmulatedPorts ports;
        ports->setSlotPdn(0, 4);
        // The docked sensor is 9, but no slot holds 9.
        ports->setKvByte(13, 9);
        QVERIFY(ports.open());
        QCOMPARE(changeSlotSetting(&ports.port, 9, SlotSetting::Rf, true), 1);
        QCOMPARE(unpairSlot(&ports.port, 9), 1);
        // Both calls stop after one status read each, returning 1 without touching any slot.
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("10/01*2"));
        QCOMPARE(int(quint8(ports->status().at(20))), 4);
    }

    void unpairForgetsTheRowsSlot()
    {
        EmulatedPorts ports;
        ports->setSlotPdn(0, 4);
        ports->setSlotPdn(2, 9);
        QVERIFY(ports.open());
        // Unpairing needs no sensor: one status read to find slot index 2, then a single forget
        // request clears it to 255.
        QCOMPARE(unpairSlot(&ports.port, 9), 0);
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("10/01 20/0A:02"));
        QCOMPARE(slotsOf(ports->status()), (QVector<int>{4, 255, 255, 255, 255, 255, 255, 255}));
    }

    void slotActionFailures_data()
    {
        QTest::addColumn<int>("failingSub");
        QTest::newRow("setting refused") << 0x04;
        QTest::newRow("forget refused") << 0x0A;
        QTest::newRow("remember refused") << 0x09;
        QTest::newRow("sensor status unreadable") << 0x00;
    }
    void slotActionFailures()
    {
        QFETCH(int, failingSub);
        EmulatedPorts ports;
        ports->setSlotPdn(0, 9);
        ports->setKvByte(13, 9);
        ports->setResponder(answerInstead(0x20, failingSub, notAnAcknowledgement(0x20)));
        QVERIFY(ports.open());
        // Every refused step, including an unreadable sensor, gives -1 here, unlike pairing's -2.
        QCOMPARE(changeSlotSetting(&ports.port, 9, SlotSetting::Rf, false), -1);
        // Unpairing only sends the forget request, so only that row's refusal can affect it.
        if (failingSub == 0x0A)
            QCOMPARE(unpairSlot(&ports.port, 9), -1);
    }
};

// Runs the tests without a GUI application, since nothing here shows a widget.
QTEST_GUILESS_MAIN(TestPairing)
#include "tst_pairing.moc"
