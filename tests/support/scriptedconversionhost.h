#pragma once

#include "convert/conversionhost.h"
#include "convert/convertoptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A conversion host for tests: the input path is a field, the log a list of lines, and
// every question is answered from a script and recorded. Options requests are answered
// through the same options logic as the dialog, so a driver runs to its end without any
// window. Progress and the present come from the usual seams (RecordingProgressFactory,
// Clock::setNowSource).
class ScriptedConversionHost : public ConversionHost {
public:
    // What the user does in one options dialog.
    struct OptionsAnswer {
        bool accept = true;
        // Edits the fields as they showed when the dialog opened.
        std::function<void(ConvertOptionsChoices &)> edit;
        // View presses before OK or Cancel. Each one prepares the data, runs `viewer` in
        // place of the signal viewer (it may change the range and the tags through the
        // model, as Set Start, Set End and the tag buttons do) and shows the range again.
        int views = 0;
        // Returns the state of the viewer's invert box when it closed.
        std::function<bool(ConvertOptionsModel &)> viewer;
    };

    // What an options dialog showed when it opened.
    struct OptionsShown {
        ConvertMode mode;
        OptionsSetKind kind;
        ConvertOptionsChoices fields;
        OptionsVisibility visibility;
        QStringList viewerEntries;
        qint64 startTicks;
        qint64 endTicks;
    };

    QString input;
    QStringList log;

    // Answers in order; when none is left, OK with the fields untouched.
    QList<OptionsAnswer> optionsAnswers;
    QList<OptionsShown> optionsShown;

    // Overwrite answers in order (true: OK); when none is left, OK.
    QList<bool> overwriteAnswers;
    QList<QStringList> overwriteQuestions;
    // Per question: whether it said that the output is the input file.
    QList<bool> overwriteReplacesInput;

    int crashedBoxes = 0;
    int eventsProcessed = 0;

    QString inputPath() const override { return input; }
    void appendLine(const QString &line) override { log.append(line); }
    bool runOptions(const ConvertOptionsBinding &binding) override;
    bool confirmOverwrite(const QStringList &existing, bool replacesInput) override;
    void showFileCrashed() override { ++crashedBoxes; }
    void processEvents() override { ++eventsProcessed; }
};
