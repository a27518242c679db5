#include "console/pairing.h"

#include "device/uccommands.h"
#include "device/uclink.h"
#include "platform/clock.h"
#include "platform/progress.h"

namespace PairingText {
const char ProgressLabel[] = "Measuring ZigBee Channels";
const char ErrorTitle[] = "Error";
const char ControllerProblem[] = "Pairing unsuccessful, Controller problem";
const char SensorProblem[] = "Pairing unsuccessful, Sensor problem";
}

namespace {

// The value the sensor is told before it takes the channel.
constexpr int kPairingCmd05Value = 7;
// The scan shows its progress only when it lasts.
constexpr int kScanProgressDelayMs = 100;
// When the slot was not acknowledged the controller is asked this many times what it
// holds: a line that went dead for a while takes the first questions with it.
constexpr int kStoredCheckAttempts = 3;

bool pdnInUse(const UcStatus &status, quint8 pdn, int slotCount)
{
    for (int slot = 0; slot < slotCount; ++slot)
        if (status.slotPdn(slot) == pdn)
            return true;
    return false;
}

// Measures channels 11..26 in turn; the controller stays on the channel last set.
// False when a channel could not be set.
bool scanChannels(PortHandle *port, QVector<int> *energies)
{
    Progress::Spec spec;
    spec.label = QString::fromLatin1(PairingText::ProgressLabel);
    spec.minimum = 0;
    spec.maximum = kZigBeeChannels - 1;
    spec.minimumDurationMs = kScanProgressDelayMs;
    auto progress = Progress::create(spec);
    // The dialog repaints while the controller keeps the scan waiting.
    const UcWaitScope waits([&] {
        progress->processEvents();
        return true;
    });
    for (int k = 0; k < kZigBeeChannels; ++k) {
        if (ucSetZigBeeChannel(port, kFirstZigBeeChannel + k) != 0)
            return false;
        energies->append(measureChannelEnergy(port));
        progress->setValue(k);
        progress->processEvents();
    }
    return true;
}

// Whether the controller's slot holds the sensor, as its status says; false when the
// status cannot be read.
bool slotHolds(PortHandle *port, int slot, quint8 pdn)
{
    UcPacket reply;
    for (int attempt = 0; attempt < kStoredCheckAttempts; ++attempt)
        if (ucGetStatus(port, &reply) == 0)
            return UcStatus::fromPacket(reply).slotPdn(slot) == pdn;
    return false;
}

}

PairingPlan planPairing(const UcStatus &status)
{
    PairingPlan plan;
    bool allEmpty = true;
    for (int slot = 0; slot < UcStatus::kShownSlots; ++slot) {
        if (status.slotPdn(slot) != UcStatus::kNoPdn)
            allEmpty = false;
        else if (plan.targetSlot < 0)
            plan.targetSlot = slot;
    }
    plan.scanChannels = allEmpty;
    return plan;
}

int chooseQuietestChannel(const QVector<int> &energies)
{
    int best = -1;
    for (int k = 0; k < energies.size(); ++k) {
        if (energies.at(k) < 0)
            continue;
        if (best < 0 || energies.at(k) < energies.at(best))
            best = k;
    }
    return kFirstZigBeeChannel + (best < 0 ? 0 : best);
}

quint8 drawNewPdn(const UcStatus &status, quint8 oldPdn, qint64 msSinceEpoch)
{
    constexpr int kPdnValues = UcStatus::kNoPdn;  // 0..254
    int pdn = int(((msSinceEpoch % kPdnValues) + kPdnValues) % kPdnValues);
    // At most nine values are excluded, so this ends within ten steps.
    while (pdn == oldPdn || pdnInUse(status, quint8(pdn), UcStatus::kSlots))
        pdn = (pdn + 1) % kPdnValues;
    return quint8(pdn);
}

int pairNewSensor(PortHandle *port)
{
    UcPacket reply;
    if (ucGetStatus(port, &reply) != 0)
        return PairingResult::ControllerProblem;
    const UcStatus status = UcStatus::fromPacket(reply);
    if (!status.sensorDocked())
        return PairingResult::SensorProblem;

    const PairingPlan plan = planPairing(status);
    if (plan.targetSlot < 0)
        return PairingResult::ControllerProblem;

    int channel = status.zigbeeChannel();
    if (plan.scanChannels) {
        QVector<int> energies;
        if (!scanChannels(port, &energies))
            return PairingResult::ControllerProblem;
        channel = chooseQuietestChannel(energies);
        if (ucSetZigBeeChannel(port, channel) != 0)
            return PairingResult::ControllerProblem;
    }

    ucCmd20_05(port, kPairingCmd05Value);  // its answer does not matter
    if (kvSetZigBeeChannel(port, channel) != 0)
        return PairingResult::SensorProblem;
    if (kvGetStatus(port, &reply) != 0)
        return PairingResult::SensorProblem;
    const KvStatus sensor = KvStatus::fromPacket(reply);
    if (sensor.zigbeeChannel() != channel)
        return PairingResult::SensorProblem;

    // An empty slot holds 255, so a sensor without a PDN always gets one here. The
    // slots the window does not show count too: one PDN in two slots is never sound.
    quint8 pdn = sensor.pdn();
    if (pdnInUse(status, pdn, UcStatus::kSlots)) {
        pdn = drawNewPdn(status, pdn, Clock::now().toMSecsSinceEpoch());
        if (kvSetPdn(port, pdn) != 0)
            return PairingResult::SensorProblem;
    }

    if (ucRememberModule(port, plan.targetSlot) == 0)
        return PairingResult::Paired;
    // The acknowledgement may be all that was lost: the slot, empty before, says whether
    // the controller stored the sensor.
    return slotHolds(port, plan.targetSlot, pdn) ? PairingResult::Paired : PairingResult::ControllerProblem;
}
