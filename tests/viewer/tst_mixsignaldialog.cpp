// The band-mixing dialog on the offscreen platform: its form, which field weighs which
// band, and the modal run its caller makes.
#include "viewer/mixsignaldialog.h"

#include "widgets/windowlook.h"
#include "modaldriver.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace {

// Each row pairs a label's object name with the text it must show, in band order; the text column
// also names the data rows of fieldWeighsItsBand_data.
const char *const kLabels[PowerBandCount][2] = {
    {"M2Sigmalabel", "M2"},       {"M1Sigmalabel", "M1"},     {"G2Sigmalabel", "G2"},
    {"G1Sigmalabel", "G1"},       {"UPSigmalabel", "UP"},     {"BetaSigmalabel", "Beta"},
    {"SigmaSigmalabel", "Sigma"}, {"alphaSigmalabel", "Alpha"}, {"thetaSigmalabel", "Theta"},
    {"deltaSigmalabel", "Delta"}};
// Object names of the coefficient edits, in the same band order as kLabels and as the ten series
// the constructor takes.
const char *const kFields[PowerBandCount] = {"M2textEdit",    "M1textEdit",    "G2textEdit",   "G1textEdit",
                                             "UPtextEdit",    "BetatextEdit",  "SigmatextEdit", "alphatextEdit",
                                             "thetatextEdit", "deltatextEdit"};

// Looks the band's edit up by object name and returns null if the form has none; the tests other
// than form() dereference the result directly, relying on form() having found all ten.
QTextEdit *field(QWidget *dialog, int band)
{
    return dialog->findChild<QTextEdit *>(QLatin1String(kFields[band]));
}

}

class TestMixSignalDialog : public QObject {
    Q_OBJECT

    // Ten series of 20 entries; band b holds 1000 * b + 3 * i - 7.
    std::array<QVector<short>, PowerBandCount> series;

    // Passes the ten member series in band order; they live as long as the test object, so every
    // pointer outlives any dialog made here.
    mixsignaldialog *make(QWidget *parent = nullptr) const
    {
        return new mixsignaldialog(&series[0], &series[1], &series[2], &series[3], &series[4], &series[5],
                                   &series[6], &series[7], &series[8], &series[9], parent);
    }

private slots:
    void initTestCase();
    void form();
    void fieldWeighsItsBand_data();
    void fieldWeighsItsBand();
    void coefficientsCombine();
    void copiesAreTakenAtConstruction();
    void resetCoefficients();
    void acceptedRun();
    void rejectedRun();
};

// Band b entry i is 1000 * b + 3 * i - 7, e.g. band 8 entry 2 is 8000 + 6 - 7 = 7999; the largest
// value, 9050, fits a short, and band 0 starts at -7, so negative samples are present.
void TestMixSignalDialog::initTestCase()
{
    for (int b = 0; b < PowerBandCount; ++b)
        for (int i = 0; i < 20; ++i)
            series[size_t(b)].append(short(1000 * b + 3 * i - 7));
}

void TestMixSignalDialog::form()
{
    QWidget parent;
    // Declared after the parent, so the dialog is destroyed first and leaves the parent's child
    // list before the parent deletes its children.
    std::unique_ptr<mixsignaldialog> d(make(&parent));
    QCOMPARE(d->objectName(), QStringLiteral("mixsignaldialog"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(d->size(), QSize(205, 200));
    QCOMPARE(d->styleSheet(), QString::fromLatin1(kFormStyleSheet));
    QCOMPARE(d->parentWidget(), &parent);
    for (int b = 0; b < PowerBandCount; ++b) {
        auto *label = d->findChild<QLabel *>(QLatin1String(kLabels[b][0]));
        QVERIFY2(label, kLabels[b][0]);
        QCOMPARE(label->text(), QLatin1String(kLabels[b][1]));
        QTextEdit *edit = field(d.get(), b);
        QVERIFY2(edit, kFields[b]);
        QCOMPARE(edit->toPlainText(), QStringLiteral("0"));
        QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    auto *box = d->findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(box);
    QCOMPARE(box->orientation(), Qt::Horizontal);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // For anyone who wants to look at the dialog: not compared.
    const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../mixsignaldialog.png");
    // Saved one directory above the test executable; a failed write fails the test.
    QVERIFY(d->grab().save(shot));

    // All "0": zeros over the whole seconds copied.
    QCOMPARE(d->mixedSignal(), QVector<short>(16, 0));
}

void TestMixSignalDialog::fieldWeighsItsBand_data()
{
    QTest::addColumn<int>("band");
    for (int b = 0; b < PowerBandCount; ++b)
        QTest::newRow(kLabels[b][1]) << b;
}

void TestMixSignalDialog::fieldWeighsItsBand()
{
    // Every row builds its own dialog, so every other field keeps its initial "0" and only the
    // fetched band can add to the mix.
    QFETCH(int, band);
    std::unique_ptr<mixsignaldialog> d(make());
    field(d.get(), band)->setPlainText("1");
    // 1 on one band alone reproduces that band, in whole seconds (16 of 20 entries).
    QCOMPARE(d->mixedSignal(), series[size_t(band)].mid(0, 16));
}

void TestMixSignalDialog::coefficientsCombine()
{
    // Worked for entry 0: -0.5 * 2993 + 0.25 * 6993 = -1496.5 + 1748.25 = 251.75, which the loop
    // expects as 251.
    std::unique_ptr<mixsignaldialog> d(make());
    field(d.get(), int(PowerBand::M2))->setPlainText("abc"); // no number: 0
    field(d.get(), int(PowerBand::G1))->setPlainText("-0.5");
    field(d.get(), int(PowerBand::Alpha))->setPlainText("0.25");
    const QVector<short> mix = d->mixedSignal();
    // 16 of the 20 entries, the same whole-second length the other tests expect.
    QCOMPARE(mix.size(), qsizetype(16));
    for (int i = 0; i < 16; ++i) {
        const double t = -0.5 * series[3][i] + 0.25 * series[7][i];
        QCOMPARE(int(mix[i]), int(t)); // truncated toward zero
    }
    // Each call reads the fields anew.
    field(d.get(), int(PowerBand::G1))->setPlainText("0");
    field(d.get(), int(PowerBand::Alpha))->setPlainText("0");
    QCOMPARE(d->mixedSignal(), QVector<short>(16, 0));
}

void TestMixSignalDialog::copiesAreTakenAtConstruction()
{
    // A private copy, so zeroing and clearing it below leaves the shared member series untouched
    // for the other tests.
    std::array<QVector<short>, PowerBandCount> own = series;
    std::unique_ptr<mixsignaldialog> d(new mixsignaldialog(&own[0], &own[1], &own[2], &own[3], &own[4], &own[5],
                                                           &own[6], &own[7], &own[8], &own[9], nullptr));
    // Band 1 zeroed and band 0 emptied after construction; the mix below still equals the original
    // band 1, so the dialog no longer reads these vectors.
    own[1].fill(0);
    own[0].clear();
    field(d.get(), 1)->setPlainText("1");
    QCOMPARE(d->mixedSignal(), series[1].mid(0, 16));
}

void TestMixSignalDialog::resetCoefficients()
{
    std::unique_ptr<mixsignaldialog> d(make());
    for (int b = 0; b < PowerBandCount; ++b)
        field(d.get(), b)->setPlainText("2.5");
    // Every field was set to "2.5" above, so each "0" afterwards comes from resetCoefficients
    // itself.
    d->resetCoefficients();
    for (int b = 0; b < PowerBandCount; ++b)
        QCOMPARE(field(d.get(), b)->toPlainText(), QStringLiteral("0"));
}

void TestMixSignalDialog::acceptedRun()
{
    QWidget viewer;
    mixsignaldialog *d = make(&viewer);
    // Registered before exec(), which blocks until the action clicks a button; registering after
    // it would leave the modal loop waiting.
    whenModalShown([](QWidget *dialog) {
        QTextEdit *theta = field(dialog, int(PowerBand::Theta));
        theta->selectAll();
        QTest::keyClicks(theta, "2"); // typed over the "0"
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(d->exec(), int(QDialog::Accepted));
    QVector<short> expected;
    for (int i = 0; i < 16; ++i)
        expected.append(short(2 * series[8][i]));
    QCOMPARE(d->mixedSignal(), expected);
    d->deleteLater();
}

void TestMixSignalDialog::rejectedRun()
{
    // Made without a parent, so it is deleted by hand once exec() returns.
    mixsignaldialog *d = make();
    whenModalShown([](QWidget *dialog) {
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    delete d;
}

QTEST_MAIN(TestMixSignalDialog)
#include "tst_mixsignaldialog.moc"
