#include "widgets/progressdialog.h"

#include "platform/clock.h"
#include "widgets/windowlook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>

#include <limits>

ProgressBox::ProgressBox(const QString &label, const QString &cancelText, int minimum, int maximum,
                         QWidget *parent)
    : QProgressDialog(label, cancelText, minimum, maximum, parent), m_cancellable(!cancelText.isEmpty())
{
    if (!m_cancellable)
        setCancelButton(nullptr);
}

void ProgressBox::reject()
{
    // Escape, whichever way it comes, is the cancel button's.
    if (m_cancellable)
        cancel();
}

void ProgressBox::closeEvent(QCloseEvent *event)
{
    if (m_cancellable)
        QProgressDialog::closeEvent(event);
    else
        event->ignore();
}

DialogProgress::DialogProgress(const Spec &spec)
    : m_dialog(spec.label, spec.cancelText, spec.minimum, spec.maximum, qobject_cast<QWidget *>(spec.parent)),
      m_bar(new QProgressBar), m_createdMs(Clock::steadyMs()), m_value(spec.minimum),
      m_minimumDurationMs(spec.minimumDurationMs)
{
    m_dialog.setWindowTitle(windowTitleOrProgramName(spec.title));
    m_dialog.setWindowModality(Qt::ApplicationModal);
    // The owner decides when the work is over; reaching the maximum closes nothing.
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    // Only processEvents() shows the dialog: QProgressDialog's own timer and its guess
    // from the values would show it by the real clock, or on a round of events someone
    // else runs.
    m_dialog.setMinimumDuration(std::numeric_limits<int>::max());
    m_dialog.setValue(spec.minimum);
    m_dialog.setBar(m_bar);
    m_bar->setRange(spec.minimum, spec.maximum);
    m_bar->setValue(spec.minimum);
    m_sinceEvents.start();
}

void DialogProgress::setRange(int minimum, int maximum)
{
    m_bar->setRange(minimum, maximum);
}

void DialogProgress::setValue(int value)
{
    m_value = value;
    // The loops report far more often than a bar can show: the value goes to the bar
    // with the next round of events, the end at once.
    if (value == m_bar->maximum())
        showValue();
}

void DialogProgress::showValue()
{
    // The bar redraws itself at once only where the value moves it by a pixel or by the
    // percentage it counts in, not where the shown percentage rounds to the next one:
    // it is redrawn with the round of events as well.
    const int before = m_bar->value();
    m_bar->setValue(m_value);
    if (m_bar->value() != before)
        m_bar->update();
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
        showValue();
        m_dialog.show();
        QCoreApplication::processEvents();
        m_sinceEvents.restart();
        return;
    }
    if (m_sinceEvents.elapsed() < kProgressEventIntervalMs)
        return;
    m_sinceEvents.restart();
    showValue();
    QCoreApplication::processEvents();
}

void installDialogProgress()
{
    Progress::setFactory([](const Progress::Spec &spec) -> std::unique_ptr<Progress> {
        return std::make_unique<DialogProgress>(spec);
    });
}
