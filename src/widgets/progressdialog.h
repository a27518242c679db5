#pragma once

#include "platform/progress.h"

#include <QElapsedTimer>
#include <QProgressDialog>

class QProgressBar;

// Progress shown as a modal progress dialog. The first processEvents() shows and paints
// the dialog, or, with a minimum duration, the first one once the work has lasted that
// long by Clock::steadyMs(): work done sooner shows nothing and lets no events run.
// processEvents() alone lets events run, at most every kProgressEventIntervalMs, and
// passes the last value to the bar; setValue() only takes the value (the maximum goes to
// the bar at once) and neither waits for nor holds back a round of events.
constexpr int kProgressEventIntervalMs = 50;

// The progress dialog itself. One without a cancel button cannot be cancelled: Escape and
// the window's close would only hide it while the work goes on unseen, so they are
// refused; one with a cancel button keeps them as cancel.
class ProgressBox : public QProgressDialog {
public:
    ProgressBox(const QString &label, const QString &cancelText, int minimum, int maximum, QWidget *parent);
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_cancellable;
};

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
    void showValue();

    ProgressBox m_dialog;
    // The dialog's bar, set directly: QProgressDialog::setValue runs a round of events of
    // its own on a modal dialog, at every call.
    QProgressBar *m_bar;
    QElapsedTimer m_sinceEvents;
    qint64 m_createdMs;
    int m_value;
    int m_minimumDurationMs;
    bool m_shown = false;
};

// Makes Progress::create() show DialogProgress windows.
void installDialogProgress();
