#pragma once

#include "device/ucrecords.h"
#include "platform/serialport.h"

#include <QVector>

// Pairing the docked sensor into a free slot of the controller.

namespace PairingText {
extern const char ProgressLabel[];      // "Measuring ZigBee Channels"
extern const char ErrorTitle[];         // "Error"
extern const char ControllerProblem[];  // "Pairing unsuccessful, Controller problem"
extern const char SensorProblem[];      // "Pairing unsuccessful, Sensor problem"
}

// Results of pairNewSensor.
namespace PairingResult {
enum : int {
    Paired = 0,
    ControllerProblem = -1,
    SensorProblem = -2,
};
}

// The ZigBee channels the scan measures: 11 .. 26.
constexpr int kFirstZigBeeChannel = 11;
constexpr int kZigBeeChannels = 16;

// Where a new sensor goes: the first empty slot among the four shown (-1 when all are
// taken), and whether its channel must be found by a scan (all four slots empty) or is
// the controller's present one.
struct PairingPlan {
    int targetSlot = -1;
    bool scanChannels = false;
};
PairingPlan planPairing(const UcStatus &status);

// The quietest channel of a scan: energies[k] is the reading of channel 11 + k, negative
// when it failed. Ties go to the lower channel; without any reading, channel 11.
int chooseQuietestChannel(const QVector<int> &energies);

// A new PDN for a sensor whose PDN is already in use: the present time in ms since 1970
// modulo 255, moved on to the next value while it equals the old PDN or the PDN of any
// of the controller's eight slots. Two slots with one PDN would mix up the routing of
// live data, and the value 255 means "no sensor", so neither may come out.
quint8 drawNewPdn(const UcStatus &status, quint8 oldPdn, qint64 msSinceEpoch);

// Pairs the docked sensor through the open port: channel (scanned when no slot is
// paired), the sensor's channel, a new PDN when its own is taken, then the slot. A slot
// the controller does not acknowledge is looked at in its status: Paired when it holds
// the sensor. Paired, ControllerProblem or SensorProblem.
int pairNewSensor(PortHandle *port);
