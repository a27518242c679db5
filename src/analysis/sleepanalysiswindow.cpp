/*
 * Builds the sleep analysis window: the generated form is set up first, and only then are its
 * widgets handed to finishForm.
 */
#include "analysis/sleepanalysiswindow.h"

#include "ui_SleepAnalysisWindow.h"

SleepAnalysisWindow::SleepAnalysisWindow(QWidget *)
    : AnalysisWindow(sleepVariant()), ui(new Ui::SleepAnalysisWindow)
{
    ui->setupUi(this);
    finishForm({ui->msgPTE, ui->inLE, ui->inBrwsPB, ui->cnvtPB, ui->outTypCBox});
}

SleepAnalysisWindow::~SleepAnalysisWindow()
{
    delete ui;
}
