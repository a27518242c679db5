#include "analysis/medanalysiswindow.h"

#include "console/placeholderwindow.h"
#include "console/windowlook.h"

MedAnalysisWindow::MedAnalysisWindow(QWidget *)
    : QMainWindow(nullptr)
{
    buildPlaceholderWindow(this, QStringLiteral("MedAnalysisWindow"), QStringLiteral("Meditation Analysis"), QStringLiteral("Meditation analysis"));
    setWindowIconFromFile(this, QStringLiteral("../images/yrv_ico.ico"));
    setFixedSize(size());
}
