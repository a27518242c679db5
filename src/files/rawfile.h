#pragma once

#include "device/ucpacket.h"
#include "device/ucrecords.h"

#include <QDataStream>
#include <QtGlobal>

// The 512-byte header of a raw file ".yrv": the controller status at creation, then 385
// bytes 0xFF. Framed packets follow it to the end of the file.
struct RawFileHeader {
    static constexpr int kSize = 512;
    static constexpr int kStatusSize = UcStatus::kSize;  // 127
    static constexpr int kIdentityOffset = 11;            // "YRVUCE" marks a raw file
    static constexpr int kIdentitySize = 6;
    static constexpr int kSlotPdnOffset = 20;             // eight slot PDNs, 255 = empty
    static constexpr quint8 kFill = 0xFF;

    quint8 bytes[kSize];

    RawFileHeader();  // all 0xFF
    static RawFileHeader fromStatus(const UcStatus &status);

    bool hasControllerIdentity() const;
    quint8 slotPdn(int slot) const { return bytes[kSlotPdnOffset + slot]; }  // slot 0..7
    void setSlotPdn(int slot, quint8 pdn) { bytes[kSlotPdnOffset + slot] = pdn; }

    // 0 when the 512 bytes were written / read completely, -1 otherwise.
    int write(QDataStream &stream) const;
    int read(QDataStream &stream);
};

// Results of readPacketFromStream.
namespace RawFrameResult {
enum : quint8 {
    Ok = 0,           // frame read, checksum matches
    BadChecksum = 1,  // frame read as is, checksum does not match
    ZeroLength = 2,   // length field 0; the stream stands after the length field
    End = 255,        // the stream ended before a complete frame
};
}

// Appends one frame of the record (the bytes of the serial link); the record is left
// untouched. The stream's error state is the caller's to inspect; a record whose length
// exceeds its payload capacity is not written and sets the stream's status to WriteFailed.
void writePacketToStream(const UcPacket &packet, QDataStream &stream);

// Reads the next frame after the first pair of consecutive sync bytes. Never stores more
// than the record's payload capacity: a longer frame keeps `length` = field - 1, its
// payload is cut at the capacity and the two bytes that follow are taken as checksum,
// so callers check `length` before using the payload.
quint8 readPacketFromStream(UcPacket &packet, QDataStream &stream);

// Returns the two low bits (the marker bits, 0..3) of an ADC sample and clears them.
int takeMarkerBits(qint16 &sample);

// Scales an accelerometer byte (-128..127) to the 16-bit range by 32767/127, truncating
// toward zero; -128 gives -32768.
qint16 accelByteToRaw(int value);
