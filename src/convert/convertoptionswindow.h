#pragma once

#include "convert/convertoptions.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>

class signalviewer;
namespace Ui {
class ConvertOptionsWindow;
}

// The conversion options dialog: range, data type, band centres, options, tag file and
// output directory, and the viewer on one sensor. Its widgets are bound to a
// ConvertOptionsModel (convert/convertoptions.h), which edits the caller's settings and
// signal sets in place; the caller runs exec() and reads its settings only after an OK.
class ConvertOptionsWindow : public QDialog {
    Q_OBJECT

public:
    // A: HRV sets (modes 5 and 6).
    ConvertOptionsWindow(QString *outDir, quint8 *slotPdn, float *alphaHz, float *sigmaHz, DataType *dataType,
                         HrvSignalSet *set, QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                         ConvertMode mode, bool *useProfile, QWidget *parent);
    // B: generic sets (modes 1 to 4; the analyses use mode 2). rrFile may be null.
    ConvertOptionsWindow(QString *outDir, quint8 *slotPdn, DataType *dataType, float *alphaHz, float *sigmaHz,
                         GenericSignalSet *set, QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                         ConvertMode mode, bool *useProfile, QWidget *parent, bool *rrFile = nullptr);
    // C: band-power sets (modes 7 and 8).
    ConvertOptionsWindow(QString *outDir, float *alphaHz, float *sigmaHz, quint8 *slotPdn, DataType *dataType,
                         BandPowerSignalSet *set, QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                         ConvertMode mode, bool *useProfile, QWidget *parent);
    // Any of the three, from the bound variables.
    ConvertOptionsWindow(const ConvertOptionsBinding &binding, QWidget *parent);
    ~ConvertOptionsWindow() override;

    // The analyses' variant: no data type, no temperature option (averaging stays on),
    // and the RR box asks for the summary files.
    void setAnalysisMode();
    void hideBandFields();
    void showBandFields();

    const ConvertOptionsModel &model() const { return logic; }

private slots:
    void on_dataTypeValCB_currentIndexChanged(int index);
    void on_stDTE_dateTimeChanged(const QDateTime &dateTime);
    void on_endDTE_dateTimeChanged(const QDateTime &dateTime);
    void on_ViewercomboBox_currentIndexChanged(int index);
    void on_outDirBrwsPB_clicked();
    void on_tagFileBrwsPB_clicked();
    void on_editProfilePB_clicked();
    void on_checkBox_RRfile_toggled(bool checked);
    void on_buttonBox_accepted();
    void on_viewPB_released();

private:
    ConvertOptionsChoices choices() const;
    void applyVisibility();
    void lockTagWidgetsOnceRead();
    void showRange(const QDateTime &start, const QDateTime &end);
    signalviewer *buildViewer();
    quint8 viewedPdn() const;  // the sensor of the selected slot

    QPointer<signalviewer> viewer;
    Ui::ConvertOptionsWindow *ui;
    ConvertOptionsModel logic;
};
