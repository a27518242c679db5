#pragma once

#include "device/ucrecords.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// The texts of the advanced configuration window's reports, decoded from status bytes
// without a window or a device. The window writes the lines into its log and applies
// the combo indexes; kKeepSelection means "leave the combo as it is" (a reported value
// that is not in the combo's list must never leave the combo without a current item).

constexpr int kKeepSelection = -1;
constexpr int kFirstZigBeeChannel = 11;
constexpr int kZigBeeChannelCount = 16;  // channels 11..26

// "<< yyyy.MM.dd hh:mm:ss >> " followed by the words.
QString configActionLine(const QDateTime &when, const QString &words);

// A device clock as the reports show it: "yyyyMMdd hhmmss", local time.
QString reportClockText(const QDateTime &moment);

// Combo index of a ZigBee channel (11 -> 0 ... 26 -> 15), kKeepSelection outside 11..26.
int zigbeeChannelIndex(int channel);

struct ControllerStatusReport {
    QStringList lines;         // the result lines, before the action line
    int moduleOnOffIndex = 1;  // 0 "Sensor ON", 1 "Sensor OFF"
    int channelIndex = kKeepSelection;
};
ControllerStatusReport controllerStatusReport(const UcStatus &status);

// The sensor report comes in two halves because a sensor in RF mode 2 is switched to
// mode 3 between them; when that fails only the first half is logged.
struct SensorStatusReport {
    QStringList headLines;  // heading and identity line
    QString pdnText;        // for the PDN field
    int channelIndex = kKeepSelection;
    bool rewriteRfMode = false;  // mode 2: send mode 3 before the second half
    QStringList tailLines;       // RF text (may be empty) and memory-module write line
    int rfModeIndex = kKeepSelection;
    int rfTimeoutIndex = kKeepSelection;
};
constexpr int kRewrittenRfMode = 3;
SensorStatusReport sensorStatusReport(const KvStatus &status);

// The channel scan's lines.
QString channelScanStartLine(int startingChannel);
QStringList channelScanTable(const QVector<int> &energies);  // 16 energies, -1 for a failed one

// What the window's combo and line edit values send.
constexpr int kPdnMax = 255;
// The PDN field as a number (text that is no number counts as 0); false when the value
// lies outside 0..255.
bool pdnFromField(const QString &text, int *pdn);
int rfModeForIndex(int index);  // 0 -> 0, 1 -> 1, 2 -> 3
