#pragma once

#include "ucemulator.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTest>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>

// Fixtures for tests against the emulated controller.

// "group/sub-command" of a request in hexadecimal, e.g. "10/01" for the status request.
inline QString requestCode(const UcEmulator::Request &r)
{
    return QStringLiteral("%1/%2").arg(r.dataCode, 2, 16, QLatin1Char('0')).arg(r.subCommand(), 2, 16, QLatin1Char('0'));
}

// What a worn line or a controller that still had a frame in flight puts before a
// reply. The tail of an earlier block reply whose packet bytes hold what looks like the
// head of a block reply (33 33 00 90 2A): read as a head, it would take the reply behind
// it for its payload.
inline QByteArray staleFrameTail()
{
    QByteArray tail = QByteArray::fromHex("0506");
    tail += QByteArray::fromHex("333300902A");
    tail += QByteArray(30, char(0x11));
    tail += QByteArray::fromHex("0A0B");
    return tail;
}

// The head of a frame whose length was garbled (256 bytes announced), the rest lost.
inline QByteArray garbledLength()
{
    return QByteArray::fromHex("33330100");
}

// The noises before a reply that a command must read through, by name.
inline QList<QPair<QString, QByteArray>> lineNoises()
{
    return {
        {QStringLiteral("stray 33"), QByteArray(1, char(0x33))},
        {QStringLiteral("33 33"), QByteArray(2, char(0x33))},
        {QStringLiteral("stale frame tail"), staleFrameTail()},
        {QStringLiteral("garbled length"), garbledLength()},
    };
}

// A table column "noise" with a row for each of lineNoises().
inline void addLineNoiseRows()
{
    QTest::addColumn<QByteArray>("noise");
    for (const auto &noise : lineNoises())
        QTest::addRow("%s", qPrintable(noise.first)) << noise.second;
}

// Every request but the status request, whose reply discovery reads its own way: noise
// for the commands of a window's actions.
inline bool notDiscoveryStatus(const UcEmulator::Request &r)
{
    return !(r.dataCode == 0x10 && r.subCommand() == 0x01);
}

// Memory-module contents.

// A stored packet (144 bytes, without its type byte): 48-bit time, then the PDN.
inline QByteArray mmStoredPacket(qint64 ticks, quint8 pdn)
{
    QByteArray p(144, '\0');
    for (int i = 0; i < 6; ++i)
        p[i] = char((quint64(ticks) >> (8 * (5 - i))) & 0xFF);
    p[6] = char(pdn);
    return p;
}

// A block read reply of five slots, all holding packets of sensor pdn from `ticks` on
// when `used`, all empty otherwise.
inline QByteArray mmBlockFrame(bool used, quint8 pdn = 9, qint64 ticks = 4096LL * 3600 + 2048)
{
    QByteArray b(1, char(0x02));
    for (int i = 0; i < 5; ++i) {
        if (used) {
            const QByteArray p = mmStoredPacket(ticks + 1024 * i, pdn);
            b.append(char(p.size()));
            b.append(p);
        } else {
            b.append('\0');
        }
    }
    return UcEmulator::frame(0x2A, b);
}

// The address of a block read request.
inline int mmRequestAddress(const UcEmulator::Request &r)
{
    return (quint8(r.payload.at(1)) << 16) | (quint8(r.payload.at(2)) << 8) | quint8(r.payload.at(3));
}

// The raw file a read-out of `stored` must write: the status with byte 27 (the PDN slot
// rule) set, 0xFF to 512 bytes, then each stored packet framed with data code 0x2A
// behind a type byte 1.
inline QByteArray mmRawFile(const QByteArray &status, int headerByte27, const QVector<QByteArray> &stored)
{
    QByteArray f = status;
    f[27] = char(headerByte27);
    f.append(QByteArray(512 - 127, char(0xFF)));
    for (const QByteArray &p : stored)
        f.append(UcEmulator::frame(0x2A, QByteArray(1, char(0x01)) + p));
    return f;
}

// Unclear answers to the memory-module erase, for the windows' tables: the erase's
// acknowledgement with one bit flipped (a spread over its data code, payload byte and
// checksum, where the frame still comes whole), or a frame of another kind in its place;
// each with the module erased and with the module left as it was. Columns "flipByte"
// (-1: "answer" instead), "flipBit", "answer" and "erased".
inline void addEraseUnclearAnswerRows()
{
    QTest::addColumn<int>("flipByte");
    QTest::addColumn<int>("flipBit");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("erased");
    for (const bool erased : {true, false}) {
        const char *state = erased ? "erased" : "not erased";
        for (const auto &[byte, bit] : {std::pair{4, 0}, std::pair{5, 7}, std::pair{6, 3}, std::pair{7, 6}})
            QTest::addRow("acknowledgement byte %d bit %d flipped, %s", byte, bit, state)
                << byte << bit << QByteArray() << erased;
        QByteArray status(127, '\0');
        status.replace(11, 6, "YRVUCE");
        QTest::addRow("a status frame in its place, %s", state)
            << -1 << 0 << UcEmulator::frame(0x10, status) << erased;
        QTest::addRow("a sensor data frame in its place, %s", state)
            << -1 << 0 << UcEmulator::frame(0x01, QByteArray(1, char(0x01)) + mmStoredPacket(0, 9)) << erased;
    }
}

// The emulator answers the erase as a row of addEraseUnclearAnswerRows() says.
inline void answerEraseAsTheRowSays(UcEmulator &emulator)
{
    QFETCH(int, flipByte);
    QFETCH(int, flipBit);
    QFETCH(QByteArray, answer);
    QFETCH(bool, erased);
    if (!erased)  // the controller takes the command and leaves the module as it was
        emulator.setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode == 0x2A && r.subCommand() == 0x08)
                return QByteArray();
            return std::nullopt;
        });
    if (flipByte >= 0)
        emulator.flipBitInReply(0x2A, 0x08, 0, flipByte, flipBit);
    else
        emulator.replaceReply(0x2A, 0x08, 0, answer);
}

// What the line or the controller does to a request, for a table's column.
using LineMisbehaviour = std::function<void(UcEmulator &)>;
Q_DECLARE_METATYPE(LineMisbehaviour)

// The ways the controller's answer to "remember" (0x20/0x09) can go unclear, for the
// pairing tables: columns "misbehaviour", "stored" (the controller stored the sensor) and
// "paired" (what pairing must report: the controller's slot, asked for, tells, unless
// the line stays dead longer than the questions last).
inline void addRememberUnclearRows()
{
    QTest::addColumn<LineMisbehaviour>("misbehaviour");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("paired");
    const auto flip = [](int byte, int bit) {
        return LineMisbehaviour([=](UcEmulator &e) { e.flipBitInReply(0x20, 0x09, 0, byte, bit); });
    };
    // The controller answers as given and stores nothing.
    const auto notStored = [](const QByteArray &answer) {
        return LineMisbehaviour([=](UcEmulator &e) {
            e.setResponder([=](const UcEmulator::Request &r) -> std::optional<QByteArray> {
                if (r.dataCode == 0x20 && r.subCommand() == 0x09)
                    return answer;
                return std::nullopt;
            });
        });
    };
    QByteArray status(127, '\0');
    status.replace(11, 6, "YRVUCE");
    const QByteArray statusFrame = UcEmulator::frame(0x10, status);
    QByteArray garbled = UcEmulator::frame(0x40, QByteArray(1, '\0'));
    garbled[5] = char(0x01);

    QTest::newRow("acknowledgement lost, stored")
        << LineMisbehaviour([](UcEmulator &e) { e.replaceReply(0x20, 0x09, 0, QByteArray()); }) << true << true;
    QTest::newRow("data code bit 0 flipped, stored") << flip(4, 0) << true << true;
    QTest::newRow("payload bit 3 flipped, stored") << flip(5, 3) << true << true;
    QTest::newRow("checksum bit 7 flipped, stored") << flip(7, 7) << true << true;
    QTest::newRow("sync byte bit 1 flipped, stored") << flip(0, 1) << true << true;
    QTest::newRow("a status frame in its place, stored")
        << LineMisbehaviour([=](UcEmulator &e) { e.replaceReply(0x20, 0x09, 0, statusFrame); }) << true << true;
    QTest::newRow("line dead 1.5 s from it, stored")
        << LineMisbehaviour([](UcEmulator &e) { e.setDeadLineFrom(0x20, 0x09, 1500); }) << true << true;
    QTest::newRow("acknowledgement lost, not stored") << notStored(QByteArray()) << false << false;
    QTest::newRow("acknowledgement garbled, not stored") << notStored(garbled) << false << false;
    QTest::newRow("a status frame in its place, not stored") << notStored(statusFrame) << false << false;
    QTest::newRow("line dead 1.5 s from it, the request lost")
        << LineMisbehaviour([](UcEmulator &e) { e.setDeadLineFrom(0x20, 0x09, 1500, false); }) << false << false;
    // Nothing to tell from: a failure, as before.
    QTest::newRow("line dead 10 s from it, stored")
        << LineMisbehaviour([](UcEmulator &e) { e.setDeadLineFrom(0x20, 0x09, 10000); }) << true << false;
}
