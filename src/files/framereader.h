#pragma once

#include "device/ucpacket.h"
#include "files/rawfile.h"

// The frame decoding of byte streams (raw files), written once over any byte source.
// A Source provides:
//   bool atEnd() const;
//   quint8 get();                       // one byte; only called when !atEnd()
//   bool skipTo(quint8 value);          // consumes bytes through the first `value`; false at the end
//   int read(quint8 *out, int n);       // up to n bytes, fewer at the end
template <typename Source>
quint8 readFrameFrom(Source &source, UcPacket &packet)
{
    // The frame starts after the first pair of consecutive sync bytes.
    for (;;) {
        if (!source.skipTo(UcFrame::kSync))
            return RawFrameResult::End;
        if (source.atEnd())
            return RawFrameResult::End;
        if (source.get() == UcFrame::kSync)
            break;
    }
    if (source.atEnd())
        return RawFrameResult::End;
    const quint8 high = source.get();
    if (source.atEnd())
        return RawFrameResult::End;
    const quint8 low = source.get();
    const quint16 field = quint16((high << 8) | low);
    if (field == 0)
        return RawFrameResult::ZeroLength;
    packet.length = quint16(field - 1);
    if (source.atEnd())
        return RawFrameResult::End;
    packet.dataCode = source.get();
    // Whatever the length field says, nothing is stored past the record's payload.
    const int wanted = qMin<int>(packet.length, UcPacket::kPayloadCapacity);
    const int got = source.read(packet.payload, wanted);
    const quint16 sum = UcFrame::checksum(packet.dataCode, packet.payload, got);
    if (source.atEnd())
        return RawFrameResult::End;
    const quint8 sumHigh = source.get();
    if (source.atEnd())
        return RawFrameResult::End;
    const quint8 sumLow = source.get();
    return quint16((sumHigh << 8) | sumLow) == sum ? RawFrameResult::Ok : RawFrameResult::BadChecksum;
}
