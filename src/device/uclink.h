#pragma once

#include "device/ucpacket.h"
#include "platform/serialport.h"

#include <QByteArray>

#include <functional>

// Finds the controller on COM1..COM50; on success the port stays open and configured,
// its handle is stored in *port and 0 is returned. -1 when no port holds a controller:
// every port tried is closed again and *port is left as it was.
int ucOpen(PortHandle *port);
void ucClose(PortHandle *port);

// Frames and sends the record (the checksum is stored at payload[length] and
// payload[length + 1]). 0 when both writes were accepted, -1 otherwise; a record whose
// length leaves no room for the checksum is refused without sending anything.
int ucWritePacket(UcPacket *packet, PortHandle *port);

// Reads one framed packet into the record: 0 checksum good, 1 checksum bad (the record
// holds the frame as read), -1 when no frame was read in 20 attempts.
constexpr int kUcReadAttempts = 20;
int ucReadPacket(UcPacket *packet, PortHandle *port);

// Debugging aid: prints the record to standard output.
void ucDumpPacket(const UcPacket &packet);

// Discovery diagnostics go to standard output, a line at a time; tests may listen.
void setUcDiagnosticListener(std::function<void(const QByteArray &line)> listener);
