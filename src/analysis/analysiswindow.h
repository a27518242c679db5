#pragma once

#include "analysis/analysisrun.h"
#include "signal/powerband.h"

#include <QMainWindow>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class twoDaccelviewer;

// What the sleep and the meditation analysis windows share: an input file, the analysis
// button and a log, with an offline posture viewer beside them. The run itself is the
// analysis core (analysis/analysisrun.h); the window is its host with real widgets: the
// input line, the log, the options dialog in its analysis form and the posture viewer.
// The two windows differ only by their form and their StagingVariant.
class AnalysisWindow : public QMainWindow, private AnalysisHost {
    Q_OBJECT

public:
    ~AnalysisWindow() override;

    // True while a run is under way.
    bool isBusy() const { return m_busy; }

protected:
    struct FormWidgets {
        QPlainTextEdit *msgPTE;
        QLineEdit *inLE;
        QPushButton *inBrwsPB;
        QPushButton *cnvtPB;
        QComboBox *outTypCBox;
    };

    explicit AnalysisWindow(const StagingVariant &variant);
    // Once the form is built: the size fixed to the form's, the icon, the posture viewer.
    void finishForm(const FormWidgets &widgets);

public:
    twoDaccelviewer *postureViewer = nullptr;
    // The band centres bound to the options dialog; what it leaves stays for the next run.
    float sigmaHz = DefaultSigmaHz;
    float alphaHz = DefaultAlphaHz;

private slots:
    void on_inBrwsPB_clicked();
    void on_cnvtPB_clicked();

private:
    // AnalysisHost
    QString inputPath() const override;
    void appendLine(const QString &line) override;
    bool runOptions(const ConvertOptionsBinding &binding) override;
    void showPosture(const PostureFeed &feed) override;
    QObject *dialogParent() const override;

    void setInputsEnabled(bool enabled);

    const StagingVariant &m_variant;
    FormWidgets m_widgets{};
    bool m_busy = false;
};
