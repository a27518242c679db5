#pragma once

#include "convert/convertoptions.h"
#include "platform/progress.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class QObject;

// Everything the conversion engine needs of the outside world. The converter window is
// the host with real widgets; tests use a scripted host (tests/support); an engine object
// without a host discards its log and refuses every question.
//
// The log (LogSink::appendLine) takes one line per message, one paragraph of the
// converter's log each. Questions block until they are answered, as the modal boxes do.
class ConversionHost : public LogSink {
public:
    ~ConversionHost() override;

    // The input path exactly as the user typed it (untrimmed).
    virtual QString inputPath() const = 0;

    // The options dialog over the caller's bound settings and signal sets, run modally,
    // its gap filling reporting into this log unless the binding names another. True when
    // it was accepted. Whatever the dialog wrote before a Cancel (centres from
    // the settings file, the RR flag, what View prepared) stays in the bound variables.
    virtual bool runOptions(const ConvertOptionsBinding &binding) = 0;

    // The overwrite question for outputs that exist ("Out File Exists"); one question
    // covers all of `existing`. When one of them is the conversion's own input file
    // (`replacesInput`), the question says so. True to overwrite, false to stop the
    // conversion.
    virtual bool confirmOverwrite(const QStringList &existing, bool replacesInput = false);

    // The box "your file has crashed"; returns once the user has closed it.
    virtual void showFileCrashed();

    // Progress of long work; the window host parents it to the window.
    virtual std::unique_ptr<Progress> createProgress(Progress::Spec spec);

    // The present, for the elapsed time of a conversion.
    virtual QDateTime now() const;

    // Lets pending events run once (so that a new log line is drawn before long work).
    virtual void processEvents() {}

    // The window that owns progress dialogs and questions; null without one.
    virtual QObject *dialogParent() const { return nullptr; }
};

// The overwrite question itself, a box without parent: true for OK. When the file is
// the input of the conversion, the question says so.
bool confirmOutFileOverwrite(bool replacesInput = false);

// The texts of the two boxes.
namespace ConversionBoxText {
extern const char OverwriteTitle[];     // "Out File Exists"
extern const char OverwriteText[];      // "Out file already exists in selected directory."
extern const char OverwriteQuestion[];  // "Do you want to overwrite?"
// The same question when the output is the input file itself.
extern const char OverwriteInputQuestion[];
extern const char FileCrashed[];        // "your file has crashed"
}
