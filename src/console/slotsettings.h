#pragma once

#include "device/ucrecords.h"
#include "platform/serialport.h"

// The per-slot actions of the main window's sensor rows: the three setting buttons
// (radio on, memory-module writing, double tap) and the unpair button. Each acts on the
// controller slot that holds the row's PDN.

enum class SlotSetting { Rf, Mm, DoubleTap };

// Radio mode bits of a sensor.
constexpr quint8 kRfModeRadioOn = 0x01;
constexpr quint8 kRfModeDoubleTap = 0x02;

// The command a setting button sends to the docked sensor.
struct SensorSettingCommand {
    enum Kind { RfMode, MmWrite };
    Kind kind = RfMode;
    int value = 0;
    bool operator==(const SensorSettingCommand &o) const { return kind == o.kind && value == o.value; }
};

// The button's new checked state applied to the sensor's present radio mode: RF and
// double tap each change their own bit and keep the other; MM writes 1 or 0.
SensorSettingCommand slotSettingCommand(SlotSetting setting, bool checked, quint8 rfMode);

// The first of the four shown controller slots (0..3) holding the PDN, or -1. An empty
// row's 255 has no slot.
int controllerSlotOfPdn(const UcStatus &status, quint8 pdn);

namespace SlotActionResult {
enum : int {
    Done = 0,
    // Nothing was changed: the row's PDN is no longer in a shown slot, or the docked
    // sensor is not the row's sensor. The caller only refreshes.
    Skipped = 1,
    Failed = -1,
};
}

// Sends the setting to the docked sensor and stores it in the row's slot again (forget,
// then remember). Acts only when the docked sensor is the one the row shows, so that a
// sensor swapped in since the last refresh cannot take over another sensor's slot.
int changeSlotSetting(PortHandle *port, quint8 rowPdn, SlotSetting setting, bool checked);

// Forgets the controller slot of the row.
int unpairSlot(PortHandle *port, quint8 rowPdn);
