#include "live/twodaccelviewer.h"

#include "console/placeholderwindow.h"

twoDaccelviewer::twoDaccelviewer(bool live, uchar pdn, QWidget *parent)
    : QMainWindow(parent), m_live(live), m_pdn(pdn)
{
    buildPlaceholderWindow(this, QStringLiteral("twoDaccelviewer"), QString(), QStringLiteral("The posture viewer"));
    setDevice(pdn);
}

twoDaccelviewer::~twoDaccelviewer() = default;

void twoDaccelviewer::hideReplayControls() {}

void twoDaccelviewer::setDevice(uchar pdn)
{
    m_pdn = pdn;
    setWindowTitle(QStringLiteral("Posture Viewer [%1]").arg(pdn));
}

void twoDaccelviewer::setInfoText(const QString &) {}

void twoDaccelviewer::loadSeries(const QVector<short> *, const QVector<short> *, const QVector<short> *,
                                 const QVector<qint64> *, qint64, qint64)
{
}

void twoDaccelviewer::addLiveSamples(const QVector<short> *, const QVector<short> *, const QVector<short> *) {}

void twoDaccelviewer::loadBatch(const QVector<short> *, const QVector<short> *, const QVector<short> *, int) {}

void twoDaccelviewer::reset() {}
