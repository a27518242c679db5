/*
 * A dialog that takes one coefficient per band and mixes the band series with them. The
 * constructor copies the whole blocks of the series once, and the mix reads only those copies.
 * accept lets the dialog close only when every field holds a number. mixedSignal reads the fields
 * again, mixes bandCopy and keeps the result in mixOutput.
 */
#include "viewer/mixsignaldialog.h"

#include "viewer/fieldnumber.h"
#include "widgets/typedfieldwidgets.h"
#include "widgets/windowlook.h"

#include "ui_mixsignaldialog.h"

mixsignaldialog::mixsignaldialog(const QVector<short> *m2, const QVector<short> *m1, const QVector<short> *g2,
                                 const QVector<short> *g1, const QVector<short> *up, const QVector<short> *beta,
                                 const QVector<short> *sigma, const QVector<short> *alpha,
                                 const QVector<short> *theta, const QVector<short> *delta, QWidget *parent)
    : QDialog(parent), ui((ensureWindowResources(), new Ui::mixsignaldialog))
{
    ui->setupUi(this);
    // Each field starts at "0", so a band left untouched adds nothing to the mix.
    resetCoefficients();
    bandCopy = copyBandBlocks({m2, m1, g2, g1, up, beta, sigma, alpha, theta, delta});
}

mixsignaldialog::~mixsignaldialog()
{
    delete ui;
}

QTextEdit *mixsignaldialog::coefficientField(int band) const
{
    // The order must match PowerBand, because index b is the coefficient of band b in reset, check
    // and mix. band must lie in 0 .. 9.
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

void mixsignaldialog::accept()
{
    // A coefficient that is no number is refused with a word: taken as 0 it would leave
    // its band out of the mix unseen. The fields go back to what they held when the
    // dialog opened, and the dialog stays for another try.
    QLabel *const labels[PowerBandCount] = {
        ui->M2Sigmalabel,   ui->M1Sigmalabel,    ui->G2Sigmalabel,    ui->G1Sigmalabel,    ui->UPSigmalabel,
        ui->BetaSigmalabel, ui->SigmaSigmalabel, ui->alphaSigmalabel, ui->thetaSigmalabel, ui->deltaSigmalabel};
    QVector<NumberField> fields;
    for (int b = 0; b < PowerBandCount; ++b)
        fields.append({coefficientField(b), labels[b]->text(), QStringLiteral("0")});
    // Any refused field returns before QDialog::accept, so the dialog stays open.
    for (const std::optional<float> &c : takeTypedNumbers(this, fields))
        if (!c)
            return;
    QDialog::accept();
}

QVector<short> mixsignaldialog::mixedSignal()
{
    BandCoefficients c;
    for (int b = 0; b < PowerBandCount; ++b)
        c[size_t(b)] = fieldNumber(coefficientField(b)->toPlainText());
    mixOutput = mixBands(bandCopy, c);
    return mixOutput;
}
