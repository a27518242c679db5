#include "viewer/mixsignaldialog.h"

#include "viewer/fieldnumber.h"
#include "widgets/windowlook.h"

#include "ui_mixsignaldialog.h"

mixsignaldialog::mixsignaldialog(const QVector<short> *m2, const QVector<short> *m1, const QVector<short> *g2,
                                 const QVector<short> *g1, const QVector<short> *up, const QVector<short> *beta,
                                 const QVector<short> *sigma, const QVector<short> *alpha,
                                 const QVector<short> *theta, const QVector<short> *delta, QWidget *parent)
    : QDialog(parent), ui((ensureWindowResources(), new Ui::mixsignaldialog))
{
    ui->setupUi(this);
    resetCoefficients();
    bandCopy = copyBandBlocks({m2, m1, g2, g1, up, beta, sigma, alpha, theta, delta});
}

mixsignaldialog::~mixsignaldialog()
{
    delete ui;
}

QTextEdit *mixsignaldialog::coefficientField(int band) const
{
    QTextEdit *const fields[PowerBandCount] = {
        ui->M2textEdit,   ui->M1textEdit,    ui->G2textEdit,    ui->G1textEdit,    ui->UPtextEdit,
        ui->BetatextEdit, ui->SigmatextEdit, ui->alphatextEdit, ui->thetatextEdit, ui->deltatextEdit};
    return fields[band];
}

void mixsignaldialog::resetCoefficients()
{
    for (int b = 0; b < PowerBandCount; ++b)
        coefficientField(b)->setPlainText(QStringLiteral("0"));
}

QVector<short> mixsignaldialog::mixedSignal()
{
    BandCoefficients c;
    for (int b = 0; b < PowerBandCount; ++b)
        c[size_t(b)] = fieldNumber(coefficientField(b)->toPlainText());
    mixOutput = mixBands(bandCopy, c);
    return mixOutput;
}
