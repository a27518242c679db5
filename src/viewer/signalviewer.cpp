#include "viewer/signalviewer.h"

#include "console/placeholderwindow.h"
#include "console/windowlook.h"
#include "platform/prompt.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
const char kViewerTitle[] = "Signal Viewer";
const char kViewerFunction[] = "The signal viewer";
}

signalviewer::signalviewer(QVector<short> *, QVector<short> *, QVector<short> *, QVector<short> *,
                           QVector<short> *, QVector<qint64> *, qint64 *, qint64 *,
                           QVector<qint64> *, QVector<QString> *, uchar pdn, char,
                           QWidget *parent)
    : QDialog(parent)
{
    build(pdn);
}

signalviewer::signalviewer(int, float, QVector<short> *, QVector<short> *, QVector<short> *,
                           QVector<short> *, QVector<short> *, QVector<qint64> *, qint64 *,
                           qint64 *, QVector<qint64> *, QVector<QString> *, uchar pdn,
                           char, QWidget *parent)
    : QDialog(parent)
{
    build(pdn);
}

signalviewer::signalviewer(float, QVector<short> *, QVector<short> *, QVector<short> *, QVector<short> *,
                           QVector<short> *, QVector<short> *, QVector<short> *, QVector<short> *,
                           QVector<short> *, QVector<short> *, QVector<qint64> *, qint64 *,
                           qint64 *, QVector<qint64> *, QVector<QString> *, uchar pdn,
                           char, QWidget *parent)
    : QDialog(parent)
{
    build(pdn);
}

signalviewer::~signalviewer() = default;

void signalviewer::build(uchar pdn)
{
    ensureWindowResources();
    setObjectName(QStringLiteral("signalviewer"));
    setWindowTitle(QStringLiteral("[%1]").arg(pdn));
    setStyleSheet(QString::fromLatin1(kFormStyleSheet));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QString::fromLatin1(kNotAvailableText).arg(QLatin1String(kViewerFunction)), this);
    label->setObjectName(QStringLiteral("notAvailableLa"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}

void signalviewer::setTagEditVisible(bool visible)
{
    m_tagEditVisible = visible;
}

int signalviewer::exec()
{
    adcInverted = false;
    Prompt::information(this, QString::fromLatin1(kViewerTitle),
                        QString::fromLatin1(kNotAvailableText).arg(QLatin1String(kViewerFunction)));
    return QDialog::Rejected;
}
