#include "widgets/windowlook.h"

#include <QIcon>
#include <QImageReader>
#include <QWidget>

const char kFormStyleSheet[] =
    "background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\nfont: bold 8pt \"Arial\";";
const char kMessageBoxStyleSheet[] =
    "background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);";
const char kFormIcon[] = ":/images/images/YRVICO.png";
const char kProgramDisplayName[] = "Tamrelo";

QString windowTitleOrProgramName(const QString &title)
{
    return title.isEmpty() ? QString::fromLatin1(kProgramDisplayName) : title;
}

static void initResources()
{
    // The resources live in a static library: name them so the linker keeps them.
    Q_INIT_RESOURCE(resources);
}

void ensureWindowResources()
{
    static const bool done = (initResources(), true);
    (void)done;
}

bool setWindowIconFromFile(QWidget *window, const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    window->setWindowIcon(QIcon(QPixmap::fromImage(image)));
    return true;
}
