/*
 * Shows the conversion options and collects the user's choices, leaving every decision to a
 * ConvertOptionsModel. The model is built from a ConvertOptionsBinding that holds pointers to the
 * caller's variables and one of three signal-set kinds. Each of the three public constructors
 * packs its pointers with bindingOf and one withSet overload, then forwards to the binding
 * constructor, so they differ only in argument order and set type. The window takes its starting
 * values, viewer entries and widget visibility from the model. It hands the widgets' state back as
 * a ConvertOptionsChoices snapshot on OK (accept) or on View (prepareForView). View then runs a
 * modal signalviewer on the model's selected slot and afterwards redraws the range edits from the
 * model.
 */
#include "convert/convertoptionswindow.h"

#include "convert/profiledialog.h"
#include "platform/prompt.h"
#include "viewer/signalviewer.h"
#include "widgets/windowlook.h"

#include "ui_ConvertOptionsWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const char kOutDirCaption[] = "Out Directory";
const char kTagFileCaption[] = "Open File";
// Qt filter syntax: ";;" separates the two choices the file chooser offers.
const char kTagFileFilter[] = "Text File( *.txt ) ;; All Files( *.* )";

// What the viewer's unused leading arguments are given.
constexpr int kViewerUnusedCount = 1;
constexpr float kViewerUnusedScale = 0.9f;

// Packs the pointers that all three constructors share; the set pointers and rrFile are left as
// ConvertOptionsBinding initializes them until a withSet overload fills one.
ConvertOptionsBinding bindingOf(ConvertMode mode, QString *outDir, quint8 *slotPdn, DataType *dataType,
                                float *alphaHz, float *sigmaHz, QVector<qint64> *tagTimes,
                                QVector<QString> *tagLabels, bool *useProfile)
{
    ConvertOptionsBinding b;
    b.mode = mode;
    b.outDir = outDir;
    b.slotPdn = slotPdn;
    b.dataType = dataType;
    b.alphaHz = alphaHz;
    b.sigmaHz = sigmaHz;
    b.tagTimes = tagTimes;
    b.tagLabels = tagLabels;
    b.useProfile = useProfile;
    return b;
}

// Overloaded on the set type, so a constructor's set argument alone picks which binding field is
// filled; only the generic set also carries the RR-file flag pointer.
ConvertOptionsBinding withSet(ConvertOptionsBinding b, GenericSignalSet *set, bool *rrFile)
{
    b.generic = set;
    b.rrFile = rrFile;
    return b;
}

ConvertOptionsBinding withSet(ConvertOptionsBinding b, HrvSignalSet *set)
{
    b.hrv = set;
    return b;
}

ConvertOptionsBinding withSet(ConvertOptionsBinding b, BandPowerSignalSet *set)
{
    b.bandPower = set;
    return b;
}

}

// HRV variant: all setup happens in the binding constructor it forwards to.
ConvertOptionsWindow::ConvertOptionsWindow(QString *outDir, quint8 *slotPdn, float *alphaHz, float *sigmaHz,
                                           DataType *dataType, HrvSignalSet *set, QVector<qint64> *tagTimes,
                                           QVector<QString> *tagLabels, ConvertMode mode, bool *useProfile,
                                           QWidget *parent)
    : ConvertOptionsWindow(withSet(bindingOf(mode, outDir, slotPdn, dataType, alphaHz, sigmaHz, tagTimes,
                                             tagLabels, useProfile),
                                   set),
                           parent)
{
}

// Generic variant: rrFile is passed on as given, null included.
ConvertOptionsWindow::ConvertOptionsWindow(QString *outDir, quint8 *slotPdn, DataType *dataType, float *alphaHz,
                                           float *sigmaHz, GenericSignalSet *set, QVector<qint64> *tagTimes,
                                           QVector<QString> *tagLabels, ConvertMode mode, bool *useProfile,
                                           QWidget *parent, bool *rrFile)
    : ConvertOptionsWindow(withSet(bindingOf(mode, outDir, slotPdn, dataType, alphaHz, sigmaHz, tagTimes,
                                             tagLabels, useProfile),
                                   set, rrFile),
                           parent)
{
}

// Band-power variant: alphaHz and sigmaHz come before slotPdn here, but bindingOf still puts each
// pointer in its own field.
ConvertOptionsWindow::ConvertOptionsWindow(QString *outDir, float *alphaHz, float *sigmaHz, quint8 *slotPdn,
                                           DataType *dataType, BandPowerSignalSet *set, QVector<qint64> *tagTimes,
                                           QVector<QString> *tagLabels, ConvertMode mode, bool *useProfile,
                                           QWidget *parent)
    : ConvertOptionsWindow(withSet(bindingOf(mode, outDir, slotPdn, dataType, alphaHz, sigmaHz, tagTimes,
                                             tagLabels, useProfile),
                                   set),
                           parent)
{
}

// The comma expression runs ensureWindowResources() before the generated Ui object is built.
// Because members are initialized in declaration order, ui exists before logic. Both exist before
// the body, so setupUi and the model queries below can run at once.
ConvertOptionsWindow::ConvertOptionsWindow(const ConvertOptionsBinding &binding, QWidget *parent)
    : QDialog(parent), ui((ensureWindowResources(), new Ui::ConvertOptionsWindow)), logic(binding)
{
    ui->setupUi(this);
    // A path is one line that scrolls sideways: wrapped, the field's one line would show
    // only its folders.
    ui->tagFileLE->setLineWrapMode(QTextEdit::NoWrap);
    // Starting values come from the model, not from the .ui defaults.
    const ConvertOptionsChoices shown = logic.initialChoices();
    ui->outDirLE->setText(shown.outDir);
    ui->SigmatextEdit->setPlainText(shown.sigmaText);
    ui->alphatextEdit->setPlainText(shown.alphaText);
    showRange(shown.start, shown.end);
    // An arrow steps the section the user put the cursor in; until then the seconds.
    ui->stDTE->setCurrentSection(QDateTimeEdit::SecondSection);
    ui->endDTE->setCurrentSection(QDateTimeEdit::SecondSection);
    // Adding items to an empty combo box makes the first entry current. That fires the
    // auto-connected on_ViewercomboBox_currentIndexChanged, so the model starts with that entry
    // selected.
    ui->ViewercomboBox->clear();
    ui->ViewercomboBox->addItems(logic.viewerEntries());
    // Visibility depends on the data-type combo's current index, so it is applied once the widgets
    // are filled; analysis mode applies it again.
    applyVisibility();
    if (logic.analysisMode())
        setAnalysisMode();
}

ConvertOptionsWindow::~ConvertOptionsWindow()
{
    delete ui;
}

// The model changes first, so the RR box text and the visibility both read its new state; callable
// from the constructor or later.
void ConvertOptionsWindow::setAnalysisMode()
{
    logic.setAnalysisMode();
    ui->checkBox_RRfile->setText(logic.rrFileText());
    applyVisibility();
}

void ConvertOptionsWindow::hideBandFields()
{
    // The alpha and sigma band-centre widgets, shown and hidden as one group; the casts give the
    // initializer list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(ui->alphalabel), static_cast<QWidget *>(ui->alphatextEdit),
                       static_cast<QWidget *>(ui->Sigmalabel), static_cast<QWidget *>(ui->SigmatextEdit),
                       static_cast<QWidget *>(ui->alphalabelHz), static_cast<QWidget *>(ui->SigmalabelHz)})
        w->hide();
}

void ConvertOptionsWindow::showBandFields()
{
    for (QWidget *w : {static_cast<QWidget *>(ui->alphalabel), static_cast<QWidget *>(ui->alphatextEdit),
                       static_cast<QWidget *>(ui->Sigmalabel), static_cast<QWidget *>(ui->SigmatextEdit),
                       static_cast<QWidget *>(ui->alphalabelHz), static_cast<QWidget *>(ui->SigmalabelHz)})
        w->show();
}

void ConvertOptionsWindow::applyVisibility()
{
    // The combo index is cast straight to DataType, so the combo's item order must follow the
    // enum's order.
    const OptionsVisibility v = logic.visibility(DataType(ui->dataTypeValCB->currentIndex()));
    if (v.bandFields)
        showBandFields();
    else
        hideBandFields();
    ui->tagFileLA->setVisible(v.tagWidgets);
    ui->tagFileLE->setVisible(v.tagWidgets);
    ui->tagFileBrwsPB->setVisible(v.tagWidgets);
    ui->dataTypeLA->setVisible(v.dataType);
    ui->dataTypeValCB->setVisible(v.dataType);
    ui->tmpAvgCB->setVisible(v.temperatureAveraging);
    ui->checkReverse->setVisible(v.invertAdc);
    ui->checkBox_RRfile->setVisible(v.rrFile);
}

// Both edits stay within the recording, the start never after the end: each edit's
// bound on that side is the other's value. The start first, as the end edit's
// correction compares against it.
void ConvertOptionsWindow::showRange(const QDateTime &start, const QDateTime &end)
{
    {
        // Blocked so the setters below do not run the dateTimeChanged slots while the bounds are
        // still the whole recording; both blockers end at the closing brace.
        const QSignalBlocker blockStart(ui->stDTE), blockEnd(ui->endDTE);
        ui->stDTE->setDateTimeRange(logic.firstSecond(), logic.lastSecond());
        ui->endDTE->setDateTimeRange(logic.firstSecond(), logic.lastSecond());
        ui->stDTE->setDateTime(start);
        // std::max keeps the end at or after the start: a start of 10:00:05 with an end of
        // 10:00:02 shows an end of 10:00:05.
        ui->endDTE->setDateTime(std::max(end, ui->stDTE->dateTime()));
    }
    // The cross bounds are set by hand because the slots that would normally set them were
    // blocked.
    ui->stDTE->setMaximumDateTime(ui->endDTE->dateTime());
    ui->endDTE->setMinimumDateTime(ui->stDTE->dateTime());
}

// Every widget is read, visible or not; a hidden field still gives its last value.
ConvertOptionsChoices ConvertOptionsWindow::choices() const
{
    ConvertOptionsChoices c;
    c.start = ui->stDTE->dateTime();
    c.end = ui->endDTE->dateTime();
    c.dataType = DataType(ui->dataTypeValCB->currentIndex());
    c.outDir = ui->outDirLE->text();
    c.alphaText = ui->alphatextEdit->toPlainText();
    c.sigmaText = ui->SigmatextEdit->toPlainText();
    c.averageTemperature = ui->tmpAvgCB->isChecked();
    c.invertAdc = ui->checkReverse->isChecked();
    c.useProfile = ui->useProfileCB->isChecked();
    c.tagFile = ui->tagFileLE->toPlainText();
    c.rrFile = ui->checkBox_RRfile->isChecked();
    return c;
}

void ConvertOptionsWindow::lockTagWidgetsOnceRead()
{
    // Does nothing until the model reports the tags loaded; after that the tag-file widgets are
    // disabled, so no other file can be chosen.
    if (!logic.tagsLoaded)
        return;
    ui->tagFileLA->setEnabled(false);
    ui->tagFileLE->setEnabled(false);
    ui->tagFileBrwsPB->setEnabled(false);
}

void ConvertOptionsWindow::on_dataTypeValCB_currentIndexChanged(int)
{
    applyVisibility();
}

void ConvertOptionsWindow::on_stDTE_dateTimeChanged(const QDateTime &dateTime)
{
    // The end edit may not go below the new start.
    ui->endDTE->setMinimumDateTime(dateTime);
}

void ConvertOptionsWindow::on_endDTE_dateTimeChanged(const QDateTime &dateTime)
{
    // An end before the start is pulled back to the start. The setDateTime fires this slot again
    // with an equal value, and that second call sets the start's maximum.
    if (dateTime < ui->stDTE->dateTime()) {
        ui->endDTE->setDateTime(ui->stDTE->dateTime());
        return;
    }
    ui->stDTE->setMaximumDateTime(dateTime);
}

void ConvertOptionsWindow::on_ViewercomboBox_currentIndexChanged(int index)
{
    // The model is given the entry's text, not its index.
    logic.selectViewerEntry(ui->ViewercomboBox->itemText(index));
}

void ConvertOptionsWindow::on_outDirBrwsPB_clicked()
{
    // An empty result means the chooser was cancelled, and the field keeps its text.
    const QString dir = Prompt::existingDirectory(this, QString::fromLatin1(kOutDirCaption), QDir::currentPath());
    if (!dir.isEmpty())
        ui->outDirLE->setText(dir + QDir::separator());
}

void ConvertOptionsWindow::on_tagFileBrwsPB_clicked()
{
    const QString file = Prompt::openFileName(this, QString::fromLatin1(kTagFileCaption), QDir::currentPath(),
                                              QString::fromLatin1(kTagFileFilter));
    if (file.isEmpty())
        return;
    ui->tagFileLE->setPlainText(file);
    // The end of the path, the file's name, is what tells one tag file from another.
    ui->tagFileLE->moveCursor(QTextCursor::End);
    ui->tagFileLE->ensureCursorVisible();
}

void ConvertOptionsWindow::on_editProfilePB_clicked()
{
    // A modal profile editor with no parent, not tied to this dialog's fields.
    ProfileDialog profile(nullptr);
    profile.exec();
}

void ConvertOptionsWindow::on_checkBox_RRfile_toggled(bool checked)
{
    logic.setRrFile(checked);
}

void ConvertOptionsWindow::on_buttonBox_accepted()
{
    // The model takes the whole snapshot; the tag widgets are locked only if the model now reports
    // the tags loaded.
    logic.accept(choices());
    lockTagWidgetsOnceRead();
}

void ConvertOptionsWindow::on_viewPB_released()
{
    // Fixes the dialog at its current size, which stays fixed after the viewer closes.
    setMinimumSize(size());
    setMaximumSize(size());
    // The model prepares its set for the chosen range; the tag widgets lock whether or not this
    // succeeds.
    const bool prepared = logic.prepareForView(choices());
    lockTagWidgetsOnceRead();
    if (!prepared) {
        // The set could not be prepared whole: no viewer on it, and the dialog stays.
        Prompt::notEnoughMemoryToShow(this, signalviewer::titleFor(viewedPdn()));
        return;
    }
    // Handles pending events so the dialog is drawn before the viewer is built and run.
    QCoreApplication::processEvents();
    viewer = buildViewer();
    if (viewer) {
        viewer->setTagEditVisible(true);
        viewer->exec();
        // The reverse box is set from the viewer's adcInverted only for generic sets.
        if (logic.kind() == OptionsSetKind::Generic)
            ui->checkReverse->setChecked(viewer->adcInverted);
        // deleteLater instead of delete: the viewer is this dialog's child and has just left its
        // own event loop; the QPointer clears itself once the viewer is gone.
        viewer->deleteLater();
    }
    // The viewer was given pointers to the model's start and end ticks, so the edits are redrawn
    // from the model's viewed range; this also runs when no viewer was built.
    showRange(logic.viewedStart(), logic.viewedEnd());
}

quint8 ConvertOptionsWindow::viewedPdn() const
{
    const ConvertOptionsBinding &b = logic.binding();
    // The selected slot indexes the caller's slotPdn array; with no array bound, 255 is used.
    return b.slotPdn ? b.slotPdn[logic.viewSlot] : 255;
}

// The viewer on the selected slot, as a child of this dialog; none when the slot holds
// nothing (a dialog opened without data).
signalviewer *ConvertOptionsWindow::buildViewer()
{
    const ConvertOptionsBinding &b = logic.binding();
    const int s = logic.viewSlot;
    const quint8 pdn = viewedPdn();
    // The mode is passed to the viewer as a char.
    const char mode = char(b.mode);
    switch (logic.kind()) {
    case OptionsSetKind::Generic: {
        GenericSignalSet *g = b.generic;
        // The generic set is checked for null, for the slot and for an ADC channel. The viewer
        // gets raw pointers, and the set's owners keep ownership.
        if (!g || !g->hasSlot(s) || !g->adc[s])
            return nullptr;
        return new signalviewer(g->adc[s].get(), g->accelX[s].get(), g->accelY[s].get(), g->accelZ[s].get(),
                                g->temperature[s].get(), g->times[s].get(), &logic.startTicks, &logic.endTicks,
                                b.tagTimes, b.tagLabels, pdn, mode, this, g->shortFlags[s].get());
    }
    case OptionsSetKind::Hrv: {
        HrvSignalSet *h = b.hrv;
        if (!h->hasSlot(s))
            return nullptr;
        // The leading count and scale fill parameters of this constructor that take no data here.
        return new signalviewer(kViewerUnusedCount, kViewerUnusedScale, h->rr[s].get(), h->rPeak[s].get(),
                                h->sdnn[s].get(), h->hfPower[s].get(), h->lhRatio[s].get(), h->times[s].get(),
                                &logic.startTicks, &logic.endTicks, b.tagTimes, b.tagLabels, pdn, mode, this);
    }
    case OptionsSetKind::BandPower: {
        BandPowerSignalSet *p = b.bandPower;
        if (!p->hasSlot(s))
            return nullptr;
        return new signalviewer(kViewerUnusedScale, p->m2[s].get(), p->m1[s].get(), p->g2[s].get(), p->g1[s].get(),
                                p->up[s].get(), p->beta[s].get(), p->sigma[s].get(), p->alpha[s].get(),
                                p->theta[s].get(), p->delta[s].get(), p->times[s].get(), &logic.startTicks,
                                &logic.endTicks, b.tagTimes, b.tagLabels, pdn, mode, this);
    }
    }
    // Reached only by a kind that none of the cases name.
    return nullptr;
}
