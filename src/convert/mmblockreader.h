#pragma once

#include "device/ucrecords.h"
#include "platform/serialport.h"

#include <QtGlobal>

// Block reads of the memory module as its read-out and its upload make them, through a
// port the caller opened to the controller.

// A block read is tried this often, kMmRetryWaitMs apart, before a read-out fails;
// a block that is a stale reply is read again as often.
constexpr int kMmReadAttempts = 5;
constexpr int kMmRetryWaitMs = 100;
// A run of this many empty slots, across blocks, ends the module's data.
constexpr int kMmEmptySlotsAtEnd = 5;
// The module is probed at this many fractions of the range to estimate its filling.
constexpr int kMmSizeProbes = 20;

// One read of the block at `address`: false when the command fails or the reply is
// not a well-formed block.
bool readMmBlockOnce(PortHandle *port, int address, MmBlock *block);

// What the estimate is when every probe finds data: the whole range, or the offset of
// the last probe.
enum class MmFullEstimate { WholeRange, LastProbe };

// How far the module is filled, in packets from `first`: the offset (k x span) / 20 of
// the first of the probes k = 1 .. 19 whose first slot is empty, else what `whenFull`
// says. -1 when a probe cannot be read.
qint64 estimateMmFill(PortHandle *port, int first, int last, MmFullEstimate whenFull);

// Reads the module's blocks in order after a first block. Blocks carry no address: a
// reply that came too late for the request it answered, or a second answer to a
// retried request, looks like any other block. Its bytes give it away: it repeats the
// block read before it, or its first packet is not later than the last packet read.
class MmBlockReader {
public:
    MmBlockReader(PortHandle *port, const MmBlock &firstBlock);

    // The block at `address`, the one after the block read last: reads kMmRetryWaitMs
    // apart until one is the block asked for, at most kMmReadAttempts failed reads and as
    // many stale ones. A read that fails, or that repeats the block before it, is read
    // again. A block that goes back in time is taken once two reads agree on it: a stale
    // reply comes once, while a module whose sensor clock was set back between two
    // recordings gives the same block every time. False after the last attempt, or at
    // once when the operation was given up (ucWaitGivenUp); the waits, for the replies
    // and between the reads, run the events of the thread's UcWaitScope.
    bool readNext(int address, MmBlock *block);

private:
    PortHandle *m_port;
    MmBlock m_previous;
    qint64 m_lastTime = 0;  // of the last packet read, as stored
};
