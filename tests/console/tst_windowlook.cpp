// The text of every form as it is drawn: bold 8-point Arial, or the font that stands in
// for Arial with its metrics (Liberation Sans), not a lighter face of another family.
#include "analysis/medanalysiswindow.h"
#include "analysis/sleepanalysiswindow.h"
#include "console/configwindow.h"
#include "console/consolewindow.h"
#include "console/licensedialog.h"
#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "convert/profiledialog.h"
#include "files/signalsets.h"
#include "files/taglist.h"
#include "live/showdatawindow.h"
#include "live/startwindow.h"
#include "live/twodaccelviewer.h"
#include "scriptedprompt.h"
#include "viewer/mixsignaldialog.h"
#include "viewer/signalviewer.h"
#include "viewer/spectrogramwindow.h"
#include "workingdirectory.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using MakeForm = std::function<QWidget *()>;

// What the windows that edit or show a caller's data are given: nothing in particular.
struct CallerData {
    // Each field is passed by pointer to a form's constructor. Keeping them in one static instance
    // keeps the pointers valid for as long as any form lives.
    QString outDir;
    // 255 in every slot, the value the status tests use for no PDN.
    quint8 slotPdn[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    DataType dataType = DataType::Generic;
    float alphaHz = 9.0f;
    float sigmaHz = 11.5f;
    bool useProfile = false;
    bool rrFile = false;
    GenericSignalSet generic;
    TagList tags;
    QVector<short> band;
    int openWindows = 0;
    int portOwner = 0;
    // Four packets of a sensor, for the signal viewer.
    QVector<short> adc = QVector<short>(256, 100), accel = QVector<short>(4, 0), accelZ = QVector<short>(16, 0);
    QVector<short> temperature = QVector<short>(4, 1100);
    QVector<qint64> times = {0, 1024, 2048, 3072};
    qint64 start = 0;
    qint64 end = 4096;
};
// Built on first use and shared by every row, so a window that changes a field leaves the change
// for later rows.
CallerData &caller()
{
    static CallerData data;
    return data;
}

// The widgets of a form that show text of their own.
QList<QWidget *> textWidgets(QWidget *form)
{
    QList<QWidget *> out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        // Widgets without a name, or with the qt_ prefix Qt gives its internal children, are
        // skipped.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Only widget kinds that draw text of their own are checked.
        if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)
            || qobject_cast<QAbstractSpinBox *>(w))
            out << w;
    }
    return out;
}

}

// Registers the factory type so QTest can carry it in a data column.
Q_DECLARE_METATYPE(MakeForm)

class TestWindowLook : public QObject {
    Q_OBJECT

private:
    // The profile editor reads the configuration file of the working directory.
    TemporaryWorkingDirectory m_dir;

private slots:
    // The temporary working directory must exist before any form reads its configuration file.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row is a factory, so the form is built inside the test function while the
    // ScriptedPrompt is alive.
    void formsDrawBoldArial_data()
    {
        QTest::addColumn<MakeForm>("make");
        QTest::newRow("ConsoleWindow") << MakeForm([] { return new ConsoleWindow; });
        QTest::newRow("ConfigWindow") << MakeForm([] { return new ConfigWindow; });
        QTest::newRow("LicenseDialog, first run") << MakeForm([] { return new LicenseDialog(true); });
        QTest::newRow("ProfileDialog") << MakeForm([] { return new ProfileDialog; });
        QTest::newRow("ConvertWindow") << MakeForm([] { return new ConvertWindow; });
        QTest::newRow("ConvertOptionsWindow") << MakeForm([] {
            CallerData &c = caller();
            return new ConvertOptionsWindow(&c.outDir, c.slotPdn, &c.dataType, &c.alphaHz, &c.sigmaHz, &c.generic,
                                            &c.tags.times, &c.tags.labels, ConvertMode::RawToEdf, &c.useProfile,
                                            nullptr, &c.rrFile);
        });
        QTest::newRow("showdatawindow") << MakeForm([] { return new showdatawindow(&caller().openWindows); });
        QTest::newRow("startwindow") << MakeForm([] { return new startwindow(&caller().portOwner); });
        QTest::newRow("twoDaccelviewer, offline") << MakeForm([] { return new twoDaccelviewer(false, 9); });
        QTest::newRow("Spectrogram") << MakeForm([] { return new Spectrogram(9); });
        QTest::newRow("signalviewer") << MakeForm([] {
            CallerData &c = caller();
            return new signalviewer(&c.adc, &c.accel, &c.accel, &c.accelZ, &c.temperature, &c.times, &c.start, &c.end,
                                    &c.tags.times, &c.tags.labels, uchar(9), char(3));
        });
        QTest::newRow("SleepAnalysisWindow") << MakeForm([] { return new SleepAnalysisWindow; });
        QTest::newRow("MedAnalysisWindow") << MakeForm([] { return new MedAnalysisWindow; });
        QTest::newRow("mixsignaldialog") << MakeForm([] {
            const QVector<short> *b = &caller().band;
            return new mixsignaldialog(b, b, b, b, b, b, b, b, b, b);
        });
    }
    void formsDrawBoldArial()
    {
        QFETCH(MakeForm, make);
        ScriptedPrompt prompt;
        // The unique_ptr deletes the form when the row ends.
        std::unique_ptr<QWidget> form(make());
        form->show();
        // The form is shown and exposed before its fonts are read.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QList<QWidget *> widgets = textWidgets(form.get());
        // The check is not allowed to pass on a form in which no text widget was found.
        QVERIFY(!widgets.isEmpty());
        for (QWidget *w : widgets) {
            const QString name = w->objectName();
            const QFont font = w->font();
            // This checks the font as requested; QFontInfo below gives the face the font database
            // chose.
            QVERIFY2(font.weight() == QFont::Bold, qPrintable(name + QLatin1String(": weight asked ") + QString::number(font.weight())));
            QVERIFY2(qFuzzyCompare(font.pointSizeF(), 8.0), qPrintable(name));
            QCOMPARE(font.family(), QStringLiteral("Arial"));
            // What the font database resolved the request to: the face that is drawn.
            const QFontInfo drawn(font);
            QVERIFY2(drawn.weight() == QFont::Bold,
                     qPrintable(name + QLatin1String(": drawn in ") + drawn.family() + QLatin1Char(' ') + drawn.styleName()));
            // Liberation Sans is accepted because it has Arial's metrics.
            QVERIFY2(drawn.family() == QLatin1String("Arial") || drawn.family() == QLatin1String("Liberation Sans"),
                     qPrintable(name + QLatin1String(": drawn in ") + drawn.family()));
            // An italic face would pass the weight and family checks, so it is refused separately.
            QVERIFY2(!drawn.italic(), qPrintable(name));
        }
    }
};

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
