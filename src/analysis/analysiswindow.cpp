/*
 * The main window of one analysis variant, serving as its own AnalysisHost. finishForm takes the
 * form's widgets, fixes the size and creates the posture viewer, so it must run before any slot or
 * host method, since all of them use those widgets or the viewer. The analysis button disables the
 * inputs and runs runAnalysisButton with this window as host and its band centres. The options
 * dialog and the posture viewer are reached only through the host methods the run calls.
 */
#include "analysis/analysiswindow.h"

#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "live/twodaccelviewer.h"
#include "platform/prompt.h"
#include "widgets/windowlook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const char kIconFile[] = "../images/yrv_ico.ico";
}

AnalysisWindow::AnalysisWindow(const StagingVariant &variant) : QMainWindow(nullptr), m_variant(variant)
{
    ensureWindowResources();
}

AnalysisWindow::~AnalysisWindow()
{
    delete postureViewer;
}

void AnalysisWindow::finishForm(const FormWidgets &widgets)
{
    m_widgets = widgets;
    // The window stays at the size the form had when it was handed over.
    setFixedSize(size());
    setWindowIconFromFile(this, QString::fromLatin1(kIconFile));
    postureViewer = new twoDaccelviewer(false, m_variant.viewerPdn, this);
}

void AnalysisWindow::on_inBrwsPB_clicked()
{
    const QString path = Prompt::openFileName(this, QString::fromLatin1(kConvertInputCaption), QString(),
                                              QString::fromLatin1(kConvertInputFilter));
    // A cancelled file dialog gives an empty path and leaves the typed one unchanged.
    if (!path.isEmpty())
        m_widgets.inLE->setText(path);
}

void AnalysisWindow::on_cnvtPB_clicked()
{
    // The run's progress processes events, so a click could otherwise start a second run inside
    // the first.
    if (m_busy)
        return;
    m_busy = true;
    setInputsEnabled(false);
    // The outcome is not used: the run has already reported itself in lines and boxes.
    runAnalysisButton(m_variant, *this, &alphaHz, &sigmaHz);
    setInputsEnabled(true);
    m_busy = false;
}

void AnalysisWindow::setInputsEnabled(bool enabled)
{
    m_widgets.cnvtPB->setEnabled(enabled);
    m_widgets.inBrwsPB->setEnabled(enabled);
    m_widgets.inLE->setEnabled(enabled);
    m_widgets.outTypCBox->setEnabled(enabled);
}

QString AnalysisWindow::inputPath() const
{
    return m_widgets.inLE->text();
}

void AnalysisWindow::appendLine(const QString &line)
{
    m_widgets.msgPTE->appendPlainText(line);
}

bool AnalysisWindow::runOptions(const ConvertOptionsBinding &binding)
{
    ConvertOptionsWindow options(binding, this);
    options.setAnalysisMode();
    return options.exec() == QDialog::Accepted;
}

void AnalysisWindow::showPosture(const PostureFeed &feed)
{
    postureViewer->loadSeries(feed.x, feed.y, feed.z, feed.times, feed.startTicks, feed.endTicks);
    postureViewer->setDevice(feed.pdn);
    // Hidden and shown again: showing draws the loaded recording.
    postureViewer->setVisible(false);
    postureViewer->setVisible(true);
    if (!feed.infoText.isEmpty())
        postureViewer->setInfoText(feed.infoText);
}

QObject *AnalysisWindow::dialogParent() const
{
    // The interface method is const, but boxes and progress need a non-const parent.
    return const_cast<AnalysisWindow *>(this);
}
