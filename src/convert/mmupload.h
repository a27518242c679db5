#pragma once

#include "platform/serialport.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>

// The memory module's upload straight into a generic EDF+ file, through a port the
// caller opened to the controller.

namespace MmUploadText {
extern const char StatusOtherDevice[];    // "Error: Different device data"
extern const char StatusNotIncreasing[];  // "Error: TimeStamp not increasing"
extern const char StatusReading[];        // "Read %1 packets..."
extern const char StatusDone[];           // "Read %1 packets in %2 seconds"
extern const char StatusReadFailed[];     // "Read error after %1 packets"
extern const char StatusWriteFailed[];    // "Error: Out file write failed"
extern const char TagFileRead[];          // "Tag file read"
extern const char NoTagsFound[];          // "No tags found"
extern const char TagFileError[];         // "Tag file error"
}

// Results besides a count of packets.
namespace MmUploadResult {
enum : int {
    Empty = 0,
    ReadError = -1,  // a command or a block read failed
    Abandoned = -2,  // the dialog was cancelled or overwriting declined: nothing written
    FileError = -3,  // the output file could not be created or written (the dialog said so)
};
}

// What the upload shows while it runs: the upload dialog and the sensor's posture
// viewer. The upload drives it; the window library installs the real windows, tests
// script their own. Destroying it closes and destroys both windows.
class MmUploadUi {
public:
    // What the user chose in the dialog.
    struct Options {
        QString outputPath;  // the directory joined with the file name
        QString tagFile;     // empty: none
        bool useProfile = true;
    };

    virtual ~MmUploadUi();

    // The dialog, modal, with the proposed file name and the progress range. False when
    // the user cancelled it; otherwise *options holds the choices.
    virtual bool runOptions(const QString &proposedName, int minimum, int maximum, Options *options) = 0;
    // The sensor's posture viewer, live, its replay controls hidden; not shown yet.
    virtual void createPostureViewer(quint8 pdn) = 0;
    // The dialog again, open without blocking, with the tag status greyed.
    virtual void showUpload(const QString &tagStatus) = 0;
    // The posture viewer shown beside the dialog.
    virtual void showPostureViewer() = 0;
    // One packet's accelerometer values (X and Y one each, Z four) to the viewer.
    virtual void addLiveSamples(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) = 0;
    // The module's packets read since the last feed (x.size() of them; Z four each) to
    // the viewer, while it is shown. The file's made-up packets never reach it.
    virtual void loadPackets(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) = 0;
    virtual void setProgress(int value) = 0;
    virtual void setStatus(const QString &text) = 0;
    // Lets pending events run, at most every 50 ms.
    virtual void processEvents() = 0;
    // True once the user pressed Abort or closed the dialog.
    virtual bool abortRequested() const = 0;
    // The end: the progress full, only OK left and the status shown; returns when the
    // user has closed the dialog.
    virtual void finish(const QString &status) = 0;

    using Factory = std::function<std::unique_ptr<MmUploadUi>()>;
    // The installed UI, or a SilentMmUploadUi without a factory.
    static std::unique_ptr<MmUploadUi> create();
    // An empty factory restores the silent default.
    static void setFactory(Factory factory);
};

// Shows nothing: takes the proposed name in the working directory, no tag file and the
// profile, and never aborts.
class SilentMmUploadUi : public MmUploadUi {
public:
    bool runOptions(const QString &proposedName, int minimum, int maximum, Options *options) override;
    void createPostureViewer(quint8) override {}
    void showUpload(const QString &) override {}
    void showPostureViewer() override {}
    void addLiveSamples(const QVector<qint16> &, const QVector<qint16> &, const QVector<qint16> &) override {}
    void loadPackets(const QVector<qint16> &, const QVector<qint16> &, const QVector<qint16> &) override {}
    void setProgress(int) override {}
    void setStatus(const QString &) override {}
    void processEvents() override {}
    bool abortRequested() const override { return false; }
    void finish(const QString &) override {}
};

// Reads the module's packets from index `first` up to `last` (callers pass 0 and
// 0x50000) into the EDF+ file the user chooses in the upload dialog, with the posture
// viewer beside it. Returns the packets counted (the first block counts as five), or an
// MmUploadResult. After the file was opened, a read or write failure still completes it
// as an Abort does before the result says so; a file that cannot be created or written
// ends with the dialog saying so. The three-argument form uses MmUploadUi::create().
int uploadMemoryModuleToEdf(PortHandle *port, int first, int last);
int uploadMemoryModuleToEdf(PortHandle *port, int first, int last, MmUploadUi &ui);
