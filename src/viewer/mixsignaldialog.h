#pragma once

#include "viewer/bandmix.h"

#include <QDialog>
#include <QVector>

class QTextEdit;

namespace Ui {
class mixsignaldialog;
}

// The band-mixing dialog: ten coefficient fields, one per band, over copies of the
// caller's ten band-level series. After Ok the caller takes mixedSignal(): entry by entry
// the sum of coefficient x band value.
class mixsignaldialog : public QDialog {
    Q_OBJECT
public:
    // The ten series in PowerBand order (M2 first, Delta last); they are only read, here.
    mixsignaldialog(const QVector<short> *m2, const QVector<short> *m1, const QVector<short> *g2,
                    const QVector<short> *g1, const QVector<short> *up, const QVector<short> *beta,
                    const QVector<short> *sigma, const QVector<short> *alpha, const QVector<short> *theta,
                    const QVector<short> *delta, QWidget *parent = nullptr);
    ~mixsignaldialog() override;

    // Every coefficient field back to "0".
    void resetCoefficients();
    // The mix of the copies with the fields' current coefficients; kept as the last output.
    QVector<short> mixedSignal();

    const BandSeriesCopies &bandCopies() const { return bandCopy; }

public slots:
    // Ok: taken only when every coefficient is a number.
    void accept() override;

private:
    QTextEdit *coefficientField(int band) const;

    QVector<short> mixOutput;
    BandSeriesCopies bandCopy;
    Ui::mixsignaldialog *ui;
};
