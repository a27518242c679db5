#include "console/configwindow.h"

#include "console/placeholderwindow.h"

ConfigWindow::ConfigWindow(QWidget *parent)
    : QMainWindow(parent)
{
    buildPlaceholderWindow(this, QStringLiteral("ConfigWindow"), QStringLiteral("Advanced Configuration"), QStringLiteral("The advanced configuration"));
}
