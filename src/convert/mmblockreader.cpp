#include "convert/mmblockreader.h"

#include "device/uccommands.h"
#include "device/uclink.h"

namespace {

bool sameBlock(const MmBlock &a, const MmBlock &b)
{
    for (int i = 0; i < MmBlock::kSlots; ++i)
        if (a.packets[i].bytes != b.packets[i].bytes)
            return false;
    return true;
}

// How a block read stands to the blocks read before it.
enum class BlockFit { Follows, Repeats, GoesBack };

BlockFit fitOf(const MmBlock &block, const MmBlock &previous, qint64 lastTime)
{
    if (sameBlock(block, previous))
        return BlockFit::Repeats;
    for (const MmStoredPacket &stored : block.packets)
        if (!stored.isEmpty())
            return stored.time() > lastTime ? BlockFit::Follows : BlockFit::GoesBack;
    return BlockFit::Follows;  // no packet at all: the end of the data
}

// The time of the block's last packet, or `before` when it holds none.
qint64 lastTimeOf(const MmBlock &block, qint64 before)
{
    for (int i = MmBlock::kSlots - 1; i >= 0; --i)
        if (!block.packets[i].isEmpty())
            return block.packets[i].time();
    return before;
}

}

bool readMmBlockOnce(PortHandle *port, int address, MmBlock *block)
{
    UcPacket reply;
    return mmReadBlock(port, address, &reply) == 0 && parseMmBlock(reply, block);
}

qint64 estimateMmFill(PortHandle *port, int first, int last, MmFullEstimate whenFull)
{
    const qint64 span = qint64(last) - first;
    qint64 offset = span;
    for (int k = 1; k < kMmSizeProbes; ++k) {
        MmBlock probe;
        offset = k * span / kMmSizeProbes;
        if (!readMmBlockOnce(port, int(first + offset), &probe))
            return -1;
        if (probe.packets[0].isEmpty())
            return offset;
    }
    return whenFull == MmFullEstimate::WholeRange ? span : offset;
}

MmBlockReader::MmBlockReader(PortHandle *port, const MmBlock &firstBlock)
    : m_port(port), m_previous(firstBlock), m_lastTime(lastTimeOf(firstBlock, 0))
{
}

bool MmBlockReader::readNext(int address, MmBlock *block)
{
    MmBlock doubtful;
    bool doubt = false;
    // Stale replies do not use up the attempts of failed reads: the rest of the reply
    // that follows one can still make the next read fail.
    int failed = 0;
    int stale = 0;
    for (bool first = true; failed < kMmReadAttempts && stale < kMmReadAttempts; first = false) {
        // The wait also lets the rest of a stale reply arrive, so that the next request
        // drops it from the line instead of reading it.
        if (!first && !ucPause(kMmRetryWaitMs))
            return false;
        if (!readMmBlockOnce(m_port, address, block)) {
            if (ucWaitGivenUp())
                return false;
            ++failed;
            continue;
        }
        bool taken = false;
        switch (fitOf(*block, m_previous, m_lastTime)) {
        case BlockFit::Follows:
            taken = true;
            break;
        case BlockFit::Repeats:
            break;
        case BlockFit::GoesBack:
            taken = doubt && sameBlock(*block, doubtful);
            doubtful = *block;
            doubt = true;
            break;
        }
        if (taken) {
            m_previous = *block;
            m_lastTime = lastTimeOf(*block, m_lastTime);
            return true;
        }
        ++stale;
    }
    return false;
}
