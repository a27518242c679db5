#pragma once

#include "device/ucpacket.h"
#include "platform/serialport.h"

// The controller's command set. Each command sends one request and (unless noted)
// reads one reply. Input that waits on the line when a request goes out is dropped, so
// a command never takes an earlier reply for its own. Results: 0 success, -1 failure;
// commands that return data leave the reply in the caller's record.

// Group 0x10: the controller.
int ucGetStatus(PortHandle *port, UcPacket *reply);       // a UcStatus of 127 bytes
int ucPollLivePacket(PortHandle *port, UcPacket *reply);  // 1 packet, 0 nothing waiting, -1
int ucMeasureEnergy(PortHandle *port, UcPacket *reply);   // payload[2] is the energy
int ucReadEvents(PortHandle *port, UcPacket *reply);      // the event list
int ucEraseEvents(PortHandle *port);

// Group 0x20: the docked sensor, the controller's slots and the sensors' power.
int kvGetStatus(PortHandle *port, UcPacket *reply);  // a KvStatus of 19 bytes
int kvSetPdn(PortHandle *port, int pdn);
int kvSetZigBeeChannel(PortHandle *port, int channel);
int kvSetRfMode(PortHandle *port, int mode);
int ucCmd20_05(PortHandle *port, int value);
int kvSetMmWrite(PortHandle *port, int flag);
int ucSetZigBeeChannel(PortHandle *port, int channel);
int ucRememberModule(PortHandle *port, int slot);
int ucForgetModule(PortHandle *port, int slot);
int ucCmd20_0B(PortHandle *port);
int ucCmd20_0C(PortHandle *port);
int ucSetTime(PortHandle *port, const int time[6]);
int kvSetRfTxTimeout(PortHandle *port, int code);
int kvSyncTime(PortHandle *port);
int ucModuleOff(PortHandle *port);
int ucModuleOn(PortHandle *port);
int ucCmd20_22(PortHandle *port);
int ucCmd20_23(PortHandle *port);
int ucCmd20_24(PortHandle *port, UcPacket *reply);

// Group 0x2A: the memory module.
constexpr int kMmMaxAddress = 0x4FFFF;
int mmReadBlock(PortHandle *port, int address, UcPacket *reply);  // an MmBlock
int mmStartChipErase(PortHandle *port);                           // no reply is read
constexpr int kMmEraseDone = 0;
constexpr int kMmEraseNotYet = 1;
// Sends nothing and drops nothing: it reads what the controller sends of its own.
int mmWaitEraseDone(PortHandle *port);  // 0 done, 1 not yet (no frame), -1 bad frame

// Group 0x13: controller shutdown, no reply is read.
int ucShutdown(PortHandle *port);

// Group 0x14: part of the command set, not sent by the program.
int ucCmd14_00(PortHandle *port, UcPacket *reply);
int ucCmd14_02(PortHandle *port);
int ucCmd14_04(PortHandle *port, UcPacket *reply);
int ucCmd14_06(PortHandle *port, const int values[10]);
int ucCmd14_22(PortHandle *port, UcPacket *reply);

// Helpers over the commands.
int setControllerTime(PortHandle *port);  // the PC's present local time
int setSensorTime(PortHandle *port);      // the docked sensor takes the controller's clock
constexpr int kEnergyReadings = 100;
// 0..255, or -1. A channel's hundred readings take longer at the link's pace than a
// window may stand unpainted: a scan that shows its progress runs it in a UcWaitScope.
int measureChannelEnergy(PortHandle *port);
