#include "widgets/progressdialog.h"

#include "platform/clock.h"
#include "widgets/windowlook.h"

#include <QCoreApplication>

#include <limits>

DialogProgress::DialogProgress(const Spec &spec)
    : m_dialog(spec.label, spec.cancelText, spec.minimum, spec.maximum, qobject_cast<QWidget *>(spec.parent)),
      m_createdMs(Clock::steadyMs()), m_value(spec.minimum), m_minimumDurationMs(spec.minimumDurationMs)
{
    m_dialog.setWindowTitle(windowTitleOrProgramName(spec.title));
    m_dialog.setWindowModality(Qt::ApplicationModal);
    if (spec.cancelText.isEmpty())
        m_dialog.setCancelButton(nullptr);
    // The owner decides when the work is over; reaching the maximum closes nothing.
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    // Only processEvents() shows the dialog: QProgressDialog's own timer and its guess
    // from the values would show it by the real clock, or on a round of events someone
    // else runs.
    m_dialog.setMinimumDuration(std::numeric_limits<int>::max());
    m_dialog.setValue(spec.minimum);
    m_sinceEvents.start();
}

bool DialogProgress::due()
{
    if (m_sinceEvents.elapsed() < kProgressEventIntervalMs)
        return false;
    m_sinceEvents.restart();
    return true;
}

void DialogProgress::setRange(int minimum, int maximum)
{
    m_dialog.setRange(minimum, maximum);
}

void DialogProgress::setValue(int value)
{
    m_value = value;
    if (value == m_dialog.maximum() || due())
        m_dialog.setValue(value);
}

void DialogProgress::setLabelText(const QString &text)
{
    m_dialog.setLabelText(text);
}

void DialogProgress::processEvents()
{
    // The first call puts the dialog on the screen and paints it, whatever the owner's
    // work did before; the dialog would otherwise show on a later round of events.
    if (!m_shown) {
        if (Clock::steadyMs() - m_createdMs < m_minimumDurationMs)
            return;
        m_shown = true;
        m_dialog.setValue(m_value);
        m_dialog.show();
        QCoreApplication::processEvents();
        m_sinceEvents.restart();
        return;
    }
    if (due()) {
        m_dialog.setValue(m_value);
        QCoreApplication::processEvents();
    }
}

void installDialogProgress()
{
    Progress::setFactory([](const Progress::Spec &spec) -> std::unique_ptr<Progress> {
        return std::make_unique<DialogProgress>(spec);
    });
}
