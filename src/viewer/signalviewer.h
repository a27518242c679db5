#pragma once

#include <QDialog>
#include <QString>
#include <QVector>
#include <QtGlobal>

// The recorded-signal viewer of one sensor, opened modally by the conversion options
// dialog on the series it has prepared. It copies the series; the range (start, end) and
// the tags are the caller's, edited in place while the viewer runs. After it closes the
// caller reads adcInverted (generic data) and deletes it deferred.
//
// For now the viewer only says that it is not available yet: exec() tells the user so
// and returns Rejected without touching the caller's range or tags.
class signalviewer : public QDialog {
    Q_OBJECT

public:
    // Generic sensor data (modes 1 to 4): adc, accelX, accelY, accelZ, temperature.
    signalviewer(QVector<short> *adc, QVector<short> *accelX, QVector<short> *accelY, QVector<short> *accelZ,
                 QVector<short> *temperature, QVector<qint64> *times, qint64 *start, qint64 *end,
                 QVector<qint64> *tagTimes, QVector<QString> *tagLabels, uchar pdn, char mode,
                 QWidget *parent = nullptr);
    // HRV series (modes 5 and 6); the first two arguments are not used (callers pass 1, 0.9).
    signalviewer(int unusedCount, float unusedScale, QVector<short> *rr, QVector<short> *rPeak,
                 QVector<short> *sdnn, QVector<short> *hfPower, QVector<short> *lhRatio,
                 QVector<qint64> *times, qint64 *start, qint64 *end, QVector<qint64> *tagTimes,
                 QVector<QString> *tagLabels, uchar pdn, char mode, QWidget *parent = nullptr);
    // Band levels (modes 7 and 8), in band order M2 .. Delta; the first argument is not
    // used (callers pass 0.9).
    signalviewer(float unusedScale, QVector<short> *m2, QVector<short> *m1, QVector<short> *g2,
                 QVector<short> *g1, QVector<short> *up, QVector<short> *beta, QVector<short> *sigma,
                 QVector<short> *alpha, QVector<short> *theta, QVector<short> *delta,
                 QVector<qint64> *times, qint64 *start, qint64 *end, QVector<qint64> *tagTimes,
                 QVector<QString> *tagLabels, uchar pdn, char mode, QWidget *parent = nullptr);
    ~signalviewer() override;

    // Shows or hides the tag-editing widgets.
    void setTagEditVisible(bool visible);
    bool tagEditVisible() const { return m_tagEditVisible; }

    int exec() override;

    // The state of the viewer's Invert box when it closed (false each time it is shown).
    bool adcInverted = false;

private:
    void build(uchar pdn);

    bool m_tagEditVisible = true;
};
