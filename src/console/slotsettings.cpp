/*
 * Carries out a sensor row's setting and unpair buttons on the controller. Each action first reads
 * the controller status and finds the slot holding the row's PDN. A setting change also reads the
 * docked sensor and acts only if its PDN is the row's. slotSettingCommand builds the new value
 * from the sensor's present radio mode. changeSlotSetting sends that value, then stores the slot
 * again with a forget followed by a remember.
 */
#include "console/slotsettings.h"

#include "device/uccommands.h"

SensorSettingCommand slotSettingCommand(SlotSetting setting, bool checked, quint8 rfMode)
{
    switch (setting) {
    case SlotSetting::Rf:
        // Example: rfMode 0x03 with RF unchecked keeps only the double-tap bit and sends RfMode
        // 0x02; rfMode 0x01 unchecked sends 0.
        return {SensorSettingCommand::RfMode, (rfMode & kRfModeDoubleTap) | (checked ? kRfModeRadioOn : 0)};
    case SlotSetting::DoubleTap:
        return {SensorSettingCommand::RfMode, (rfMode & kRfModeRadioOn) | (checked ? kRfModeDoubleTap : 0)};
    case SlotSetting::Mm:
        break;
    }
    // Mm leaves the switch to reach this line: it writes 1 when checked, else 0.
    return {SensorSettingCommand::MmWrite, checked ? 1 : 0};
}

int controllerSlotOfPdn(const UcStatus &status, quint8 pdn)
{
    // A PDN of kNoPdn is refused at once, so it can never match an empty slot.
    if (pdn == UcStatus::kNoPdn)
        return -1;
    for (int slot = 0; slot < UcStatus::kShownSlots; ++slot)
        if (status.slotPdn(slot) == pdn)
            return slot;
    return -1;
}

int changeSlotSetting(PortHandle *port, quint8 rowPdn, SlotSetting setting, bool checked)
{
    UcPacket reply;
    if (ucGetStatus(port, &reply) != 0)
        return SlotActionResult::Failed;
    const UcStatus status = UcStatus::fromPacket(reply);
    const int slot = controllerSlotOfPdn(status, rowPdn);
    // Skipped, with nothing sent, when the PDN left the shown slots or no sensor is docked.
    if (slot < 0 || !status.sensorDocked())
        return SlotActionResult::Skipped;
    if (kvGetStatus(port, &reply) != 0)
        return SlotActionResult::Failed;
    const KvStatus sensor = KvStatus::fromPacket(reply);
    // The docked sensor may have been swapped since the row was drawn; then nothing is changed.
    if (sensor.pdn() != rowPdn)
        return SlotActionResult::Skipped;

    const SensorSettingCommand command = slotSettingCommand(setting, checked, sensor.rfMode());
    const int sent = command.kind == SensorSettingCommand::MmWrite ? kvSetMmWrite(port, command.value)
                                                                   : kvSetRfMode(port, command.value);
    if (sent != 0)
        return SlotActionResult::Failed;
    // The controller keeps a copy of the sensor's settings in the slot: store it anew.
    if (ucForgetModule(port, slot) != 0 || ucRememberModule(port, slot) != 0)
        return SlotActionResult::Failed;
    return SlotActionResult::Done;
}

int unpairSlot(PortHandle *port, quint8 rowPdn)
{
    UcPacket reply;
    if (ucGetStatus(port, &reply) != 0)
        return SlotActionResult::Failed;
    const int slot = controllerSlotOfPdn(UcStatus::fromPacket(reply), rowPdn);
    if (slot < 0)
        return SlotActionResult::Skipped;
    // Unpairing needs no docked sensor: the slot lookup alone decides.
    return ucForgetModule(port, slot) == 0 ? SlotActionResult::Done : SlotActionResult::Failed;
}
