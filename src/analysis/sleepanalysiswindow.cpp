#include "analysis/sleepanalysiswindow.h"

#include "console/placeholderwindow.h"
#include "console/windowlook.h"

SleepAnalysisWindow::SleepAnalysisWindow(QWidget *)
    : QMainWindow(nullptr)
{
    buildPlaceholderWindow(this, QStringLiteral("SleepAnalysisWindow"), QStringLiteral("Sleep Analysis"), QStringLiteral("Sleep analysis"));
    setWindowIconFromFile(this, QStringLiteral("../images/yrv_ico.ico"));
    setFixedSize(size());
}
