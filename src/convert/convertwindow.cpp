#include "convert/convertwindow.h"

#include "console/placeholderwindow.h"
#include "console/windowlook.h"

ConvertWindow::ConvertWindow(QWidget *parent)
    : QMainWindow(parent)
{
    buildPlaceholderWindow(this, QStringLiteral("ConvertWindow"), QStringLiteral("Trelvio"),
                           QStringLiteral("File conversion"));
    setWindowIconFromFile(this, QStringLiteral("../images/yrv_ico.ico"));
}
