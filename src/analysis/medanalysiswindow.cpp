/*
 * Builds the meditation analysis window: the generated form is set up first, and only then are its
 * widgets handed to finishForm.
 */
#include "analysis/medanalysiswindow.h"

#include "ui_MedAnalysisWindow.h"

MedAnalysisWindow::MedAnalysisWindow(QWidget *)
    : AnalysisWindow(meditationVariant()), ui(new Ui::MedAnalysisWindow)
{
    ui->setupUi(this);
    finishForm({ui->msgPTE, ui->inLE, ui->inBrwsPB, ui->cnvtPB, ui->outTypCBox});
}

MedAnalysisWindow::~MedAnalysisWindow()
{
    delete ui;
}
