#pragma once

#include "platform/progress.h"

#include <QElapsedTimer>
#include <QProgressDialog>

// Progress shown as a modal progress dialog. Events are processed at most every
// kProgressEventIntervalMs, by processEvents() and by value changes alike (a modal
// QProgressDialog processes events on each value it is given, so values are passed on
// at the same pace). The first processEvents() shows and paints the dialog at once, or,
// with a minimum duration, the first one after it: work done sooner shows nothing.
constexpr int kProgressEventIntervalMs = 50;

class DialogProgress : public Progress {
public:
    explicit DialogProgress(const Spec &spec);
    void setRange(int minimum, int maximum) override;
    void setValue(int value) override;
    int value() const override { return m_value; }
    void setLabelText(const QString &text) override;
    bool wasCanceled() const override { return m_dialog.wasCanceled(); }
    void processEvents() override;

    QProgressDialog *dialog() { return &m_dialog; }

private:
    bool due();

    QProgressDialog m_dialog;
    QElapsedTimer m_sinceEvents;
    QElapsedTimer m_sinceCreated;
    int m_value;
    int m_minimumDurationMs;
    bool m_shown = false;
};

// Makes Progress::create() show DialogProgress windows.
void installDialogProgress();
