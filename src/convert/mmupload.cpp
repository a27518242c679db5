/*
 * Runs one memory-module upload from start to end. It checks the controller, reads the first
 * block, builds an MmUploadSession from that block's first packet and gets the output options from
 * the MmUploadUi before anything is written. Block after block then goes through MmBlockReader
 * into the session, which writes whole records whenever they are due, and the posture viewer gets
 * the packets once their records went out. Reading stops at `last`, after a run of empty slots, on
 * a failed read or write, or on Abort; in every case the session completes the file and the dialog
 * shows a final status. The UI comes from an installable factory, with a silent implementation
 * when none is set.
 */
#include "convert/mmupload.h"

#include "convert/conversionhost.h"
#include "convert/mmblockreader.h"
#include "convert/mmuploadsession.h"
#include "device/uccommands.h"
#include "device/uclink.h"
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace MmUploadText {
const char StatusOtherDevice[] = "Error: Different device data";
const char StatusNotIncreasing[] = "Error: TimeStamp not increasing";
const char StatusReading[] = "Read %1 packets...";
const char StatusDone[] = "Read %1 packets in %2 seconds";
const char StatusReadFailed[] = "Read error after %1 packets";
const char StatusWriteFailed[] = "Error: Out file write failed";
const char TagFileRead[] = "Tag file read";
const char NoTagsFound[] = "No tags found";
const char TagFileError[] = "Tag file error";
}

namespace {

// Progress after this many packets or this long, whichever comes first: a stretch of
// packets the upload skips must not leave the status standing either.
constexpr int kProgressPackets = 200;
constexpr int kProgressIntervalMs = 50;

// A function-local static, so the factory exists before any setFactory call; it stays empty until
// one is installed.
MmUploadUi::Factory &factory()
{
    static MmUploadUi::Factory f;
    return f;
}

// The module's packets on their way to the posture viewer: the viewer counts steps and
// activity from them, so it gets each packet once and none of the file's made-up ones.
struct ViewerFeed {
    QVector<qint16> x, y, z;

    // One accepted packet: one X, one Y and the session's Z values, taken before the next accept
    // overwrites them.
    void add(const MmUploadSession &session)
    {
        x.append(session.liveX());
        y.append(session.liveY());
        z.append(session.liveZ());
    }
    // Clearing after the hand-over keeps each packet from reaching the viewer twice; an empty feed
    // sends nothing.
    void sendTo(MmUploadUi &ui)
    {
        if (x.isEmpty())
            return;
        ui.loadPackets(x, y, z);
        x.clear();
        y.clear();
        z.clear();
    }
};

// readTagFile's count: positive means tags were merged, negative means the file failed. The caller
// passes 0 when no tag file was chosen, which also shows "No tags found".
QString tagStatus(int tagsRead)
{
    if (tagsRead > 0)
        return QString::fromLatin1(MmUploadText::TagFileRead);
    return QString::fromLatin1(tagsRead == 0 ? MmUploadText::NoTagsFound : MmUploadText::TagFileError);
}

}

MmUploadUi::~MmUploadUi() = default;

std::unique_ptr<MmUploadUi> MmUploadUi::create()
{
    if (factory())
        return factory()();
    return std::make_unique<SilentMmUploadUi>();
}

void MmUploadUi::setFactory(Factory f)
{
    factory() = std::move(f);
}

// The bare proposed name is relative, so the file lands in the working directory.
bool SilentMmUploadUi::runOptions(const QString &proposedName, int, int, Options *options)
{
    options->outputPath = proposedName;
    options->tagFile.clear();
    options->useProfile = true;
    return true;
}

int uploadMemoryModuleToEdf(PortHandle *port, int first, int last)
{
    const std::unique_ptr<MmUploadUi> ui = MmUploadUi::create();
    return uploadMemoryModuleToEdf(port, first, last, *ui);
}

int uploadMemoryModuleToEdf(PortHandle *port, int first, int last, MmUploadUi &ui)
{
    UcPacket reply;
    // A controller that does not answer the status command ends the upload before the module is
    // touched.
    if (ucGetStatus(port, &reply) != 0)
        return MmUploadResult::ReadError;
    MmBlock block;
    if (!readMmBlockOnce(port, first, &block))
        return MmUploadResult::ReadError;
    // An empty first slot means the module holds nothing: Empty (0) is returned before any dialog
    // opens.
    if (block.packets[0].isEmpty())
        return MmUploadResult::Empty;

    MmUploadSession session(block.packets[0]);
    // The estimated fill only sets the progress range; a negative estimate means the probing read
    // failed.
    const qint64 estimate = estimateMmFill(port, first, last, MmFullEstimate::LastProbe);
    if (estimate < 0)
        return MmUploadResult::ReadError;

    MmUploadUi::Options options;
    if (!ui.runOptions(session.fileName(), first, int(first + estimate), &options))
        return MmUploadResult::Abandoned;
    ui.createPostureViewer(session.pdn());
    ui.showUpload(tagStatus(options.tagFile.isEmpty() ? 0 : session.readTags(options.tagFile)));

    if (QFileInfo::exists(options.outputPath) && !confirmOutFileOverwrite())
        return MmUploadResult::Abandoned;
    if (!session.open(options.outputPath, options.useProfile)) {
        // Nothing was read: the module keeps its data, and the user learns why.
        ui.finish(QString::fromLatin1(MmUploadText::StatusWriteFailed));
        return MmUploadResult::FileError;
    }
    ui.showPostureViewer();

    // The first block goes to the viewer at once, packet by packet; its rejected packets are
    // passed over silently.
    for (const MmStoredPacket &stored : block.packets)
        if (session.accept(stored) == MmSlotResult::Accepted)
            ui.addLiveSamples(session.liveX(), session.liveY(), session.liveZ());

    ViewerFeed feed;
    const QDateTime began = Clock::now();
    int count = MmBlock::kSlots;  // the first block counts as full
    // Counts consecutive empty slots across block boundaries; any stored packet resets it.
    int emptyRun = 0;
    int reportedAt = count;
    QElapsedTimer sinceReport;
    sinceReport.start();
    bool readFailed = false;
    // The windows repaint and hear the Abort while the controller keeps the read waiting.
    const UcWaitScope waits([&] {
        ui.processEvents();
        return !ui.abortRequested();
    });
    MmBlockReader reader(port, block);
    // The address is 64-bit so that adding a block to a `last` near the int limit cannot wrap
    // before the comparison.
    for (qint64 address = qint64(first) + MmBlock::kSlots; address < last; address += MmBlock::kSlots) {
        if (!reader.readNext(int(address), &block)) {
            // A read stopped by Abort fails as well, so a failure only counts as a read error when
            // no Abort was requested.
            readFailed = !ui.abortRequested();
            break;
        }
        for (const MmStoredPacket &stored : block.packets) {
            if (stored.isEmpty()) {
                ++emptyRun;
                continue;
            }
            emptyRun = 0;
            switch (session.accept(stored)) {
            case MmSlotResult::Accepted:
                ++count;
                feed.add(session);
                break;
            case MmSlotResult::OtherDevice:
                ui.setStatus(QString::fromLatin1(MmUploadText::StatusOtherDevice));
                ui.processEvents();
                break;
            case MmSlotResult::NotIncreasing:
                ui.setStatus(QString::fromLatin1(MmUploadText::StatusNotIncreasing));
                ui.processEvents();
                break;
            case MmSlotResult::Ignored:
                break;
            }
        }
        if (session.recordsDue()) {
            const int before = session.recordsWritten();
            const bool written = session.writeRecords();
            // The viewer is fed only when records actually reached the file, so the batch of
            // packets waits until then.
            if (session.recordsWritten() > before)
                feed.sendTo(ui);
            if (!written)
                break;
        }
        // A long enough run of empty slots marks the end of the stored data, so reading stops
        // before `last`.
        if (emptyRun >= kMmEmptySlotsAtEnd)
            break;
        // For example, from a last report at 205, the next report comes at 405 packets, or earlier
        // once 50 ms have passed.
        if (count - reportedAt >= kProgressPackets || sinceReport.elapsed() >= kProgressIntervalMs) {
            reportedAt = count;
            sinceReport.restart();
            ui.setProgress(count);
            ui.setStatus(QString::fromLatin1(MmUploadText::StatusReading).arg(count));
        }
        // Every block: the windows' own pace decides whether events run now.
        ui.processEvents();
        if (ui.abortRequested())
            break;
    }
    const QDateTime ended = Clock::now();

    // Whatever ended the read, the file is completed with what was read.
    const bool written = session.finish();
    feed.sendTo(ui);
    QString status;
    if (!written)
        status = QString::fromLatin1(MmUploadText::StatusWriteFailed);
    else if (readFailed)
        status = QString::fromLatin1(MmUploadText::StatusReadFailed).arg(count);
    else
        status = QString::fromLatin1(MmUploadText::StatusDone).arg(count).arg(began.msecsTo(ended) / 1000);
    ui.finish(status);
    if (!written)
        return MmUploadResult::FileError;
    // The failed write is checked first, so it wins over a failed read.
    return readFailed ? MmUploadResult::ReadError : count;
}
