/*
 * Turns device status replies into the lines and combo indices the configuration console shows,
 * and turns console fields back into values. controllerStatusReport and sensorStatusReport read
 * only the status object they are given. The channel, RF mode and RF timeout indices they return
 * are either a combo position or kKeepSelection. rfModeForIndex undoes the RF mode mapping of
 * sensorStatusReport, and pdnFromField parses and range-checks a typed PDN.
 */
#include "console/configreports.h"

#include "device/devicetime.h"

namespace {

const char kActionFormat[] = "<< %1 >> ";
const char kLogTimeFormat[] = "yyyy.MM.dd hh:mm:ss";
const char kClockFormat[] = "yyyyMMdd hhmmss";

const char kUcHeading[] = ">> UC Status";
const char kUcIdentity[] = "Device ShortID: %1   Firmware Version: %2   Time: %3   ZigBee Channel: %4";
const char kSensorsOn[] = "uSD sensor on";
const char kSensorsOff[] = "uSD sensor off";
// Indexed by the two low flag bits, so every combination has a text.
const char *const kSlotContents[4] = {
    "uSD Slot: Nothing", "uSD Slot: KV only", "uSD Slot: MM only", "uSD Slot: KV & MM"};
const char kPairedSlot[] = "Slot %1-#%2, ";
const char kPairedCount[] = "%1 Associated PDNs: ";
const char kNoPaired[] = "No paired devices";

const char kKvHeading[] = ">> Korvalo Status";
const char kKvIdentity[] = "Paired Device Number: %1   Firmware Version: %2   Time: %3   ZigBee Channel: %4";
const char kRfAlwaysOff[] = "RF Always Off";
const char kRfAlwaysOn[] = "RF Always On";
// Indexed by the RF timeout code; kRfTimeoutCodes is its size.
const char *const kRfDoubleTap[3] = {
    "RF On with double tap enabled",
    "RF On with double tap enabled and timeout of 30 min",
    "RF On with double tap enabled and timeout of 1 hour"};
const char kMmWriteOn[] = "Memory Module Write Enabled";
const char kMmWriteOff[] = "Memory Module Write Disabled";

const char kScanStart[] = "Original ZigBee Channel: %1";
const char kScanHeader[] = "ZigBee Channel: 11  12  13  14  15  16  17  18  19  20  21  22  23  24  25  26";
const char kScanRowStart[] = "Maximum ED     : ";

constexpr int kRfTimeoutCodes = 3;  // never, 30 min, 1 hour

}

QString configActionLine(const QDateTime &when, const QString &words)
{
    return QString::fromLatin1(kActionFormat).arg(when.toString(QLatin1String(kLogTimeFormat))) + words;
}

QString reportClockText(const QDateTime &moment)
{
    return moment.toString(QLatin1String(kClockFormat));
}

// Gives the position counted from kFirstZigBeeChannel, or kKeepSelection for a channel outside the
// kZigBeeChannelCount range.
int zigbeeChannelIndex(int channel)
{
    const int index = channel - kFirstZigBeeChannel;
    return index >= 0 && index < kZigBeeChannelCount ? index : kKeepSelection;
}

ControllerStatusReport controllerStatusReport(const UcStatus &status)
{
    ControllerStatusReport report;
    // 0 when the sensors are on, 1 when off.
    report.moduleOnOffIndex = status.sensorsOn() ? 0 : 1;
    report.lines << QString::fromLatin1(kUcHeading);
    report.lines << QString::fromLatin1(kUcIdentity)
                        .arg(QChar::fromLatin1(status.shortIdLetter()))
                        .arg(status.firmwareVersion())
                        .arg(reportClockText(dateTimeFromTicks(status.clock())))
                        .arg(status.zigbeeChannel());
    report.lines << QString::fromLatin1(status.sensorsOn() ? kSensorsOn : kSensorsOff);
    report.lines << QString::fromLatin1(kSlotContents[status.flags() & 0x03]);

    QString pieces;
    int paired = 0;
    // Slots without a PDN are skipped, and printed slot numbers start at 1. Each piece keeps its
    // trailing comma and space: two paired slots give 2 Associated PDNs: Slot 1-#5, Slot 3-#9,
    // with a trailing space.
    for (int slot = 0; slot < UcStatus::kSlots; ++slot) {
        if (status.slotPdn(slot) == UcStatus::kNoPdn)
            continue;
        ++paired;
        pieces += QString::fromLatin1(kPairedSlot).arg(slot + 1).arg(status.slotPdn(slot));
    }
    report.lines << (paired ? QString::fromLatin1(kPairedCount).arg(paired) + pieces
                            : QString::fromLatin1(kNoPaired));
    report.channelIndex = zigbeeChannelIndex(status.zigbeeChannel());
    return report;
}

SensorStatusReport sensorStatusReport(const KvStatus &status)
{
    SensorStatusReport report;
    report.headLines << QString::fromLatin1(kKvHeading);
    report.headLines << QString::fromLatin1(kKvIdentity)
                            .arg(status.pdn())
                            .arg(status.firmwareVersion())
                            .arg(reportClockText(dateTimeFromSensorTicks(status.clock())))
                            .arg(status.zigbeeChannel());
    report.pdnText = QString::number(status.pdn());
    report.channelIndex = zigbeeChannelIndex(status.zigbeeChannel());

    // Mode 2 is reported as kRewrittenRfMode and flagged by rewriteRfMode; the switch then sees
    // the rewritten value.
    int mode = status.rfMode();
    if (mode == 2) {
        report.rewriteRfMode = true;
        mode = kRewrittenRfMode;
    }
    const int timeout = status.rfTxTimeout();
    QString rfText;
    switch (mode) {
    case 0:
        rfText = QString::fromLatin1(kRfAlwaysOff);
        report.rfModeIndex = 0;
        break;
    case 1:
        rfText = QString::fromLatin1(kRfAlwaysOn);
        report.rfModeIndex = 1;
        break;
    // Double-tap mode shows its text only for a timeout code below kRfTimeoutCodes; otherwise the
    // line stays empty, but the mode index is still 2.
    case 3:
        if (timeout < kRfTimeoutCodes)
            rfText = QString::fromLatin1(kRfDoubleTap[timeout]);
        report.rfModeIndex = 2;
        break;
    default:
        break;  // unknown mode: empty text, both RF combos unchanged
    }
    // The timeout index is set only when the switch set a mode index and the timeout code has a
    // text.
    if (report.rfModeIndex != kKeepSelection && timeout < kRfTimeoutCodes)
        report.rfTimeoutIndex = timeout;
    // The RF line is added even when empty, so tailLines always gets two lines.
    report.tailLines << rfText;
    report.tailLines << QString::fromLatin1(status.mmWrite() ? kMmWriteOn : kMmWriteOff);
    return report;
}

QString channelScanStartLine(int startingChannel)
{
    return QString::fromLatin1(kScanStart).arg(startingChannel);
}

QStringList channelScanTable(const QVector<int> &energies)
{
    QString row = QString::fromLatin1(kScanRowStart);
    // Each energy is zero-padded to at least two digits and followed by two spaces: 7 gives 07 and
    // two spaces.
    for (int energy : energies)
        row += QStringLiteral("%1  ").arg(energy, 2, 10, QLatin1Char('0'));
    return {QString::fromLatin1(kScanHeader), row};
}

// Text that is not an integer becomes 0, which lies in the range and returns true; *pdn is set
// even when the result is false.
bool pdnFromField(const QString &text, int *pdn)
{
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    if (!ok)
        value = 0;
    *pdn = value;
    return value >= 0 && value <= kPdnMax;
}

// Reverses the mode index of sensorStatusReport: 2 gives kRewrittenRfMode, and any other index,
// such as 0 or 1, passes through unchanged.
int rfModeForIndex(int index)
{
    return index == 2 ? kRewrittenRfMode : index;
}
