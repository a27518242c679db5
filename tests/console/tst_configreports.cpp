/*
 * Tests the text and combo-box choices built from controller and sensor status packets. Helpers
 * set chosen values at fixed byte positions of UcStatus and KvStatus, and each data row gives the
 * lines and indices that controllerStatusReport and sensorStatusReport must produce from them.
 * Further slots check the action-line format, the channel-scan table, the reading of PDN text
 * fields and the index mappings, with kKeepSelection marking a combo that must stay as it is.
 */
#include "console/configreports.h"

#include <QTest>

namespace {

// By default all eight PDN slots hold 255, which the reports show as unpaired, so a default packet
// gives "No paired devices".
struct ControllerFields {
    int shortId = 0;
    int firmware = 0;
    qint64 clock = 0;
    int channel = 11;
    int flags = 0;
    QVector<int> pdns = QVector<int>(8, 255);
};

// Fills a packet with the short ID at byte 4, a 6-byte big-endian clock at bytes 5..10, big-endian
// firmware at bytes 17..18, the PDNs at bytes 20..27, the channel at byte 28 and the flags at byte
// 29; other bytes keep UcStatus's defaults.
UcStatus controller(const ControllerFields &f)
{
    UcStatus s;
    s.bytes[4] = quint8(f.shortId);
    for (int i = 0; i < 6; ++i)
        s.bytes[5 + i] = quint8(quint64(f.clock) >> (8 * (5 - i)));
    s.bytes[17] = quint8(f.firmware >> 8);
    s.bytes[18] = quint8(f.firmware);
    for (int i = 0; i < 8; ++i)
        s.bytes[20 + i] = quint8(f.pdns.at(i));
    s.bytes[28] = quint8(f.channel);
    s.bytes[29] = quint8(f.flags);
    return s;
}

struct SensorFields {
    int pdn = 0;
    int firmware = 0;
    qint64 clock = 0;
    int channel = 11;
    int rfMode = 0;
    int mmWrite = 0;
    int timeout = 0;
};

// Fills a packet with a 5-byte big-endian clock at bytes 6..10, big-endian firmware at bytes
// 11..12, then the PDN, channel and RF mode at bytes 13..15, the memory-module write flag at byte
// 17 and the time-out at byte 18.
KvStatus sensor(const SensorFields &f)
{
    KvStatus s;
    for (int i = 0; i < 5; ++i)
        s.bytes[6 + i] = quint8(quint64(f.clock) >> (8 * (4 - i)));
    s.bytes[11] = quint8(f.firmware >> 8);
    s.bytes[12] = quint8(f.firmware);
    s.bytes[13] = quint8(f.pdn);
    s.bytes[14] = quint8(f.channel);
    s.bytes[15] = quint8(f.rfMode);
    s.bytes[17] = quint8(f.mmWrite);
    s.bytes[18] = quint8(f.timeout);
    return s;
}

// Takes 1-based slot and PDN pairs, with unnamed slots left at 255; {{1, 17}, {3, 200}} gives 17,
// 255, 200, 255, 255, 255, 255, 255.
QVector<int> pdns(std::initializer_list<std::pair<int, int>> slotPdn)
{
    QVector<int> v(8, 255);
    for (auto p : slotPdn)
        v[p.first - 1] = p.second;
    return v;
}

}

Q_DECLARE_METATYPE(ControllerFields)
Q_DECLARE_METATYPE(SensorFields)

class TestConfigReports : public QObject {
    Q_OBJECT
private slots:
    void actionLine()
    {
        const QDateTime when(QDate(2026, 3, 4), QTime(17, 5, 9, 999));
        // Milliseconds are dropped and the date uses dots.
        QCOMPARE(configActionLine(when, QStringLiteral("Set UC time")), QStringLiteral("<< 2026.03.04 17:05:09 >> Set UC time"));
    }

    void controller_data()
    {
        QTest::addColumn<ControllerFields>("fields");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("onOffIndex");
        QTest::addColumn<int>("channelIndex");

        ControllerFields f;
        f.shortId = 27;
        f.firmware = 0x0102;
        f.clock = 4096;
        f.channel = 15;
        f.flags = 0x07;
        f.pdns = pdns({{1, 17}, {3, 200}});
        // The rows expect short ID 27 as B, 0 as A and 25 as Z. Firmware 0x0102 reads as 258, and
        // 4096 clock ticks are one second after 2012-09-28 08:00:00. Flags 0x07 give on with KV
        // and MM. Channel 15 is combo index 15 - 11 = 4, and an on sensor selects index 0.
        QTest::newRow("two paired, on, KV & MM")
            << f
            << QStringList{">> UC Status",
                           "Device ShortID: B   Firmware Version: 258   Time: 20120928 080001   ZigBee Channel: 15",
                           "uSD sensor on", "uSD Slot: KV & MM", "2 Associated PDNs: Slot 1-#17, Slot 3-#200, "}
            << 0 << 4;

        f = ControllerFields();
        f.channel = 26;
        f.flags = 0x01;
        QTest::newRow("no paired devices, A, channel 26")
            << f
            << QStringList{">> UC Status", "Device ShortID: A   Firmware Version: 0   Time: 20120928 080000   ZigBee Channel: 26",
                           "uSD sensor off", "uSD Slot: KV only", "No paired devices"}
            << 1 << 15;

        // Slots 5..8 are listed too; PDN 0 and 254 are real pairings.
        f = ControllerFields();
        f.shortId = 25;
        f.firmware = 65535;
        // 10 × 86400 s of ticks moves the date to 2012-10-08; the extra 2047 ticks, under one
        // second, do not show.
        f.clock = 4096LL * 86400 * 10 + 2047;  // ten days, the fraction dropped
        f.flags = 0x02;
        f.pdns = pdns({{5, 0}, {8, 254}});
        QTest::newRow("slots 5 and 8, Z, MM only")
            << f
            << QStringList{">> UC Status", "Device ShortID: Z   Firmware Version: 65535   Time: 20121008 080000   ZigBee Channel: 11",
                           "uSD sensor off", "uSD Slot: MM only", "2 Associated PDNs: Slot 5-#0, Slot 8-#254, "}
            << 1 << 0;

        // Bit 2 without a docked module; channels outside the list keep the combo.
        f = ControllerFields();
        f.channel = 10;
        // 0xFC sets bit 2 (sensor on) but neither of bits 0 and 1, so the slot reads "Nothing".
        f.flags = 0xFC;
        f.pdns = pdns({{2, 9}});
        QTest::newRow("channel 10, flags FC")
            << f
            << QStringList{">> UC Status", "Device ShortID: A   Firmware Version: 0   Time: 20120928 080000   ZigBee Channel: 10",
                           "uSD sensor on", "uSD Slot: Nothing", "1 Associated PDNs: Slot 2-#9, "}
            << 0 << kKeepSelection;

        f = ControllerFields();
        f.channel = 27;
        f.pdns = QVector<int>(8, 1);
        QTest::newRow("channel 27, eight paired")
            << f
            << QStringList{">> UC Status", "Device ShortID: A   Firmware Version: 0   Time: 20120928 080000   ZigBee Channel: 27",
                           "uSD sensor off", "uSD Slot: Nothing",
                           "8 Associated PDNs: Slot 1-#1, Slot 2-#1, Slot 3-#1, Slot 4-#1, Slot 5-#1, Slot 6-#1, Slot 7-#1, Slot 8-#1, "}
            << 1 << kKeepSelection;
    }
    void controller()
    {
        QFETCH(ControllerFields, fields);
        QFETCH(QStringList, lines);
        // The leading :: picks the file's helper, which this slot's own name `controller` would
        // otherwise hide.
        const ControllerStatusReport r = controllerStatusReport(::controller(fields));
        QCOMPARE(r.lines, lines);
        QTEST(r.moduleOnOffIndex, "onOffIndex");
        QTEST(r.channelIndex, "channelIndex");
    }

    void sensor_data()
    {
        QTest::addColumn<SensorFields>("fields");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("pdnText");
        QTest::addColumn<int>("channelIndex");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<int>("timeoutIndex");

        const QString off = QStringLiteral("Memory Module Write Disabled");
        const QString on = QStringLiteral("Memory Module Write Enabled");
        SensorFields f;
        f.pdn = 17;
        f.firmware = 0x0203;
        f.clock = 256;
        f.channel = 12;
        // The sensor clock runs at 256 ticks per second, so 256 ticks is 08:00:01. Firmware 0x0203
        // reads as 515, and channel 12 is combo index 1.
        QTest::newRow("mode 0, clock 256 ticks")
            << f << "Paired Device Number: 17   Firmware Version: 515   Time: 20120928 080001   ZigBee Channel: 12"
            << "17" << 1 << false << QStringList{"RF Always Off", off} << 0 << 0;

        // Each row uses PDN 255 on channel 26 (index 15), with a clock of an hour plus 255 ticks
        // that shows as 09:00:00; a non-zero memory-module byte means writing is enabled.
        auto row = [&](const char *name, int mode, int timeout, int mmWrite, bool rewrite, const char *rf,
                       int modeIndex, int timeoutIndex) {
            SensorFields g;
            g.pdn = 255;
            g.channel = 26;
            g.clock = 256LL * 3600 + 255;  // an hour, the fraction dropped
            g.rfMode = mode;
            g.timeout = timeout;
            g.mmWrite = mmWrite;
            QTest::newRow(name)
                << g << "Paired Device Number: 255   Firmware Version: 0   Time: 20120928 090000   ZigBee Channel: 26"
                << "255" << 15 << rewrite << QStringList{QString::fromLatin1(rf), mmWrite ? on : off} << modeIndex
                << timeoutIndex;
        };
        row("mode 1, 1 hour", 1, 2, 1, false, "RF Always On", 1, 2);
        // Mode 2 is shown as mode 3, at index 2, and `rewrite` asks for the mode to be written
        // back; time-out 1 means 30 min and 2 means 1 hour.
        row("mode 2 becomes 3, 30 min", 2, 1, 0, true, "RF On with double tap enabled and timeout of 30 min", 2, 1);
        row("mode 3, never", 3, 0, 2, false, "RF On with double tap enabled", 2, 0);
        row("mode 3, 1 hour", 3, 2, 0, false, "RF On with double tap enabled and timeout of 1 hour", 2, 2);
        // An unknown time-out in mode 3 leaves the RF line empty and the time-out combo alone,
        // while in mode 0 the line stays "RF Always Off".
        row("mode 3, time-out 5", 3, 5, 0, false, "", 2, kKeepSelection);
        row("mode 0, time-out 9", 0, 9, 255, false, "RF Always Off", 0, kKeepSelection);
        // Unknown RF modes give an empty RF line and leave both combos as they are.
        row("mode 7 keeps both", 7, 1, 0, false, "", kKeepSelection, kKeepSelection);
        row("mode 255 keeps both", 255, 0, 0, false, "", kKeepSelection, kKeepSelection);

        f = SensorFields();
        f.channel = 5;
        QTest::newRow("channel 5 keeps the combo")
            << f << "Paired Device Number: 0   Firmware Version: 0   Time: 20120928 080000   ZigBee Channel: 5"
            << "0" << kKeepSelection << false << QStringList{"RF Always Off", off} << 0 << 0;
    }
    void sensor()
    {
        QFETCH(SensorFields, fields);
        QFETCH(QString, identity);
        QFETCH(QStringList, tail);
        // Uses the file's helper, hidden here by this slot's own name, as in controller().
        const SensorStatusReport r = sensorStatusReport(::sensor(fields));
        QCOMPARE(r.headLines, (QStringList{QStringLiteral(">> Korvalo Status"), identity}));
        QTEST(r.pdnText, "pdnText");
        QTEST(r.channelIndex, "channelIndex");
        QTEST(r.rewriteRfMode, "rewrite");
        QCOMPARE(r.tailLines, tail);
        QTEST(r.rfModeIndex, "modeIndex");
        QTEST(r.rfTimeoutIndex, "timeoutIndex");
    }

    void scanLines()
    {
        QCOMPARE(channelScanStartLine(19), QStringLiteral("Original ZigBee Channel: 19"));
        const QVector<int> energies{7, 123, -1, 0, 255, 10, 99, 100, 1, 2, 3, 4, 5, 6, 8, 9};
        // The 16 energies map to channels 11..26 in order. Values 0..9 get a leading zero, others
        // print as they are (even -1), and each value is followed by two spaces.
        QCOMPARE(channelScanTable(energies),
                 (QStringList{"ZigBee Channel: 11  12  13  14  15  16  17  18  19  20  21  22  23  24  25  26",
                              "Maximum ED     : 07  123  -1  00  255  10  99  100  01  02  03  04  05  06  08  09  "}));
    }

    void pdnField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("pdn");
        QTest::newRow("0") << "0" << true << 0;
        QTest::newRow("255") << "255" << true << 255;
        // Values above 255 are refused, yet still written to `pdn`.
        QTest::newRow("256") << "256" << false << 256;
        QTest::newRow("999") << "999" << false << 999;
        // Empty, blank or non-numeric text is accepted as PDN 0, and trailing blanks are ignored.
        QTest::newRow("empty") << "" << true << 0;
        QTest::newRow("blank placeholders") << "  " << true << 0;
        QTest::newRow("digits with trailing blanks") << "42 " << true << 42;
        QTest::newRow("not a number") << "4 2" << true << 0;
    }
    void pdnField()
    {
        QFETCH(QString, text);
        // Starting at -7 shows that every case writes `pdn`.
        int pdn = -7;
        QTEST(pdnFromField(text, &pdn), "accepted");
        QTEST(pdn, "pdn");
    }

    void mappings()
    {
        QCOMPARE(rfModeForIndex(0), 0);
        QCOMPARE(rfModeForIndex(1), 1);
        // Combo index 2 stands for RF mode 3, so mode 2 is never chosen from the combo.
        QCOMPARE(rfModeForIndex(2), 3);
        QCOMPARE(zigbeeChannelIndex(11), 0);
        // Channels 11..26 map to indices 0..15; anything outside that range keeps the selection.
        QCOMPARE(zigbeeChannelIndex(26), 15);
        QCOMPARE(zigbeeChannelIndex(10), kKeepSelection);
        QCOMPARE(zigbeeChannelIndex(27), kKeepSelection);
    }
};

QTEST_GUILESS_MAIN(TestConfigReports)
#include "tst_configreports.moc"
