#include "convert/mmreadout.h"

#include "convert/conversionhost.h"
#include "convert/mmblockreader.h"

#include "device/devicetime.h"
#include "device/uccommands.h"
#include "device/uclink.h"
#include "files/rawfile.h"
#include "files/wholefile.h"
#include "platform/clock.h"
#include "platform/progress.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace MmText {
const char ReadLabel[] = "Reading Packets from Memory Module...";
const char ReadCancel[] = "Abort";
const char ReadProgress[] = "Reading from Memory Module...\nRead %1 packets so far";
const char EraseTitle[] = "Erase Memory Module";
const char EraseText[] = "Erasing entire memory module...\nTakes about 150 seconds.\nDon't interrupt.";
const char EraseElapsed[] = "Time elapsed: %1 seconds";
const char RawSuffix[] = ".yrv";
}

namespace {

// The raw file slot of the module's own PDN when the controller has not paired it.
constexpr int kModulePdnHeaderSlot = 7;

void writeStoredPacket(const MmStoredPacket &stored, QDataStream &stream)
{
    UcPacket packet;
    packet.dataCode = UcDataCode::MemoryModule;
    packet.payload[0] = UcDataCode::SensorData;  // the type byte the module leaves out
    std::memcpy(packet.payload + 1, stored.bytes.constData(), size_t(stored.bytes.size()));
    packet.length = quint16(stored.bytes.size() + 1);
    writePacketToStream(packet, stream);
}

RawFileHeader headerFor(const UcStatus &status, quint8 modulePdn)
{
    RawFileHeader header = RawFileHeader::fromStatus(status);
    bool known = false;
    for (int slot = 0; slot < UcStatus::kSlots; ++slot)
        known = known || header.slotPdn(slot) == modulePdn;
    // The conversion extracts the sensors named in the slots: make sure it finds this one.
    if (!known)
        header.setSlotPdn(kModulePdnHeaderSlot, modulePdn);
    return header;
}

}

QString memoryModuleRawFileName(const MmStoredPacket &first)
{
    return QStringLiteral("E%1_%2")
               .arg(dateTimeFromTicks(first.time()).toString(QLatin1String(kFileMomentFormat)))
               .arg(first.pdn())
           + QLatin1String(MmText::RawSuffix);
}

namespace {

enum class Placing { Placed, Kept, Failed };

// Puts the read-out in place of the file of its name. A longer file there is replaced
// only with the user's agreement (`ask`), else it stays and the read-out goes: a file
// the user did not agree to lose is never replaced by a shorter one, as an aborted or
// failed read-out of a module read out before would be.
Placing placeReadOut(WholeFile &out, bool ask)
{
    const QFileInfo there(out.path());
    if (there.isFile() && there.size() > out.file().size() && !(ask && confirmOutFileOverwrite())) {
        out.discard();
        return Placing::Kept;
    }
    return out.finish(true, true) ? Placing::Placed : Placing::Failed;
}

}

int readMemoryModuleToRaw(PortHandle *port, int first, int last)
{
    UcPacket reply;
    if (ucGetStatus(port, &reply) != 0)
        return -1;
    const UcStatus status = UcStatus::fromPacket(reply);
    MmBlock block;
    if (!readMmBlockOnce(port, first, &block))
        return -1;
    if (block.packets[0].isEmpty())
        return 0;

    // Written beside the file of its name and put in its place at the end, so that the
    // file there is kept as it was until then.
    WholeFile out(memoryModuleRawFileName(block.packets[0]));
    if (!out.open())
        return -1;
    QDataStream stream(&out.file());
    const auto written = [&] { return stream.status() == QDataStream::Ok && out.file().error() == QFileDevice::NoError; };
    // A write that failed: what was written is kept only where no file was.
    const auto cutShort = [&] {
        out.finish(false, false);
        return -1;
    };
    // A read that failed: the file holds whole packets up to there.
    const auto readFailed = [&] {
        placeReadOut(out, false);
        return -1;
    };

    if (headerFor(status, block.packets[0].pdn()).write(stream) != 0)
        return cutShort();
    for (const MmStoredPacket &stored : block.packets)
        if (!stored.isEmpty())
            writeStoredPacket(stored, stream);
    if (!written())
        return cutShort();

    // How far the module is filled, for the progress range only.
    const qint64 estimate = estimateMmFill(port, first, last, MmFullEstimate::WholeRange);
    if (estimate < 0)
        return readFailed();

    Progress::Spec spec;
    spec.label = QString::fromLatin1(MmText::ReadLabel);
    spec.cancelText = QString::fromLatin1(MmText::ReadCancel);
    spec.minimum = first;
    spec.maximum = int(first + estimate);
    spec.minimumDurationMs = 0;
    auto progress = Progress::create(spec);
    // Shown at once, before the first block is read, not only after the first hundred
    // packets (a module holding fewer would never show it).
    progress->processEvents();

    int count = MmBlock::kSlots;  // the first block counts as full
    {
        // The window repaints and hears the Abort while the controller keeps it waiting too.
        const UcWaitScope waits([&] {
            progress->processEvents();
            return !progress->wasCanceled();
        });
        int emptyRun = 0;
        int reportedAt = 0;
        MmBlockReader reader(port, block);
        for (qint64 address = qint64(first) + MmBlock::kSlots; address < last; address += MmBlock::kSlots) {
            if (!reader.readNext(int(address), &block)) {
                if (progress->wasCanceled())
                    break;
                return readFailed();
            }
            for (const MmStoredPacket &stored : block.packets) {
                if (stored.isEmpty()) {
                    ++emptyRun;
                    continue;
                }
                writeStoredPacket(stored, stream);
                ++count;
                emptyRun = 0;
            }
            if (!written())
                return cutShort();
            if (emptyRun >= kMmEmptySlotsAtEnd)
                break;
            // By packets added, not by multiples: a block with empty slots would otherwise
            // leave the count off the multiples for the rest of a read of over an hour.
            if (count - reportedAt >= kMmProgressStep) {
                reportedAt = count;
                progress->setValue(int(address));
                progress->setLabelText(QString::fromLatin1(MmText::ReadProgress).arg(count));
            }
            // Every block, not only with the progress: at the link's pace a hundred packets
            // take seconds, and the window must repaint and hear the Abort in the meantime.
            progress->processEvents();
            if (progress->wasCanceled())
                break;
        }
    }

    if (!written())
        return cutShort();
    progress->setValue(spec.maximum);
    // The question, if one is asked, comes once the progress is gone.
    progress.reset();
    switch (placeReadOut(out, true)) {
    case Placing::Placed: return count;
    case Placing::Kept: return MmReadoutResult::Kept;
    case Placing::Failed: return -1;
    }
    return -1;
}

namespace {

// The module is asked this many times for each answer: a confirmation that came late
// can take the place of the first reply.
constexpr int kErasedCheckAttempts = 2;

// Whether the module reads as erased, as the status refresh shows it: a module is docked
// and its first block holds no packet.
bool moduleReadsErased(PortHandle *port)
{
    UcPacket reply;
    bool statusRead = false;
    for (int attempt = 0; attempt < kErasedCheckAttempts && !statusRead; ++attempt)
        statusRead = ucGetStatus(port, &reply) == 0;
    if (!statusRead || !UcStatus::fromPacket(reply).moduleDocked())
        return false;
    MmBlock block;
    bool blockRead = false;
    for (int attempt = 0; attempt < kErasedCheckAttempts && !blockRead; ++attempt)
        blockRead = readMmBlockOnce(port, 0, &block);
    return blockRead && block.packets[0].isEmpty();
}

}

int eraseMemoryModule(PortHandle *port, int polls)
{
    const QDateTime started = Clock::now();
    if (mmStartChipErase(port) != 0)
        return -1;

    Progress::Spec spec;
    spec.title = QString::fromLatin1(MmText::EraseTitle);
    spec.minimum = 0;
    spec.maximum = 0;  // no measure of how far the erase has come
    const QString text = QString::fromLatin1(MmText::EraseText);
    const QString elapsed = QString::fromLatin1(MmText::EraseElapsed);
    spec.label = text + QLatin1String("\n\n") + elapsed.arg(0);
    auto progress = Progress::create(spec);
    // The box repaints while each poll waits for the controller.
    const UcWaitScope waits([&] {
        progress->processEvents();
        return true;
    });

    for (int poll = 0; poll < polls; ++poll) {
        // The first round of events paints the box before the first wait.
        progress->processEvents();
        // Each poll waits about a second for the answer.
        const int r = mmWaitEraseDone(port);
        if (r == kMmEraseDone)
            return 0;
        // A frame that is no clean acknowledgement (a bit flipped on the way, another
        // reply in its place) is no answer either way: the module tells.
        if (r != kMmEraseNotYet)
            return moduleReadsErased(port) ? 0 : -1;
        const qint64 seconds = started.secsTo(Clock::now());
        progress->setLabelText(text + QLatin1String("\n\n") + elapsed.arg(seconds));
    }
    // No answer in all that time: the acknowledgement may have been lost on the way, and
    // the module itself tells whether it was erased.
    return moduleReadsErased(port) ? 0 : -1;
}
