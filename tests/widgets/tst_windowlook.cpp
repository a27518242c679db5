// The text of every form as it is drawn: bold 8-point Arial, or the font that stands in
// for Arial with its metrics (Liberation Sans), not a lighter face of another family;
// and every text of every form in each of its modes whole, not cut by its widget.
#include "analysis/medanalysiswindow.h"
#include "analysis/sleepanalysiswindow.h"
#include "console/configwindow.h"
#include "console/consolewindow.h"
#include "console/licensedialog.h"
#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "convert/mmupload.h"
#include "convert/profiledialog.h"
#include "convert/readmmdialog.h"
#include "files/signalsets.h"
#include "files/taglist.h"
#include "live/biofeedbackplots.h"
#include "live/biofeedbackwindow.h"
#include "live/showdatawindow.h"
#include "live/startwindow.h"
#include "live/startwindowbf.h"
#include "live/tutorialgamewindow.h"
#include "live/twodaccelviewer.h"
#include "scriptedprompt.h"
#include "signalsetfixtures.h"
#include "textroom.h"
#include "viewer/mixsignaldialog.h"
#include "viewer/signalviewer.h"
#include "viewer/spectrogramwindow.h"
#include "widgets/windowlook.h"
#include "workingdirectory.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using MakeForm = std::function<QWidget *()>;
// Puts a shown form into one of its modes.
using SetMode = std::function<void(QWidget *)>;

// What the windows that edit or show a caller's data are given: nothing in particular.
struct CallerData {
    QString outDir;
    // All eight slots start at 255. Each options factory sets slot 0 to 254 before building its
    // dialog.
    quint8 slotPdn[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    DataType dataType = DataType::Generic;
    float alphaHz = 9.0f;
    float sigmaHz = 11.5f;
    bool useProfile = false;
    bool rrFile = false;
    GenericSignalSet generic;
    TagList tags;
    // Empty. The band mix rows pass its address for all ten bands.
    QVector<short> band;
    // Its address goes to every showdatawindow and biofeedback window built in the rows.
    int openWindows = 0;
    int portOwner = 0;
    // Four packets of a sensor, for the signal viewer.
    QVector<short> adc = QVector<short>(256, 100), accel = QVector<short>(4, 0), accelZ = QVector<short>(16, 0);
    QVector<short> temperature = QVector<short>(4, 1100);
    QVector<qint64> times = {0, 1024, 2048, 3072};
    qint64 start = 0;
    qint64 end = 4096;
    // The upload dialog's choices, and the window a training game belongs to.
    QString uploadPath = QStringLiteral("M20120928_080000_9.edf");
    QString uploadTags;
    bool uploadProfile = true;
    int gameOwnerCount = 0;
    // Built on the first tutorialgame row and kept for the rest of the run. cleanupTestCase
    // releases it.
    std::unique_ptr<biofeedback> gameOwner;
};
// A function-local static, built on first call and shared by every row. The pointers each window
// receives stay valid from row to row.
CallerData &caller()
{
    static CallerData data;
    return data;
}

// The widgets of a form that show text of their own.
QList<QWidget *> textWidgets(QWidget *form)
{
    // Unnamed widgets and those whose name begins with "qt_" are skipped. Of the rest, only the
    // listed kinds of text widget are kept.
    QList<QWidget *> out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)
            || qobject_cast<QAbstractSpinBox *>(w))
            out << w;
    }
    return out;
}

// The options dialog on one sensor's data, as each of its three kinds of set is given.
ConvertOptionsWindow *genericOptions(ConvertMode mode)
{
    // Static and filled only on the first call, when slot 0 is still empty. Later rows reuse the
    // same set, and the dialogs keep pointers into it.
    static GenericSignalSet set;
    if (!set.hasSlot(0))
        putGenericSlot(set, 0, makeGenericSlot(8, 0));
    CallerData &c = caller();
    c.slotPdn[0] = 254;
    // Each kind of set is given the shared CallerData fields in its own argument order. The
    // generic call also takes rrFile.
    return new ConvertOptionsWindow(&c.outDir, c.slotPdn, &c.dataType, &c.alphaHz, &c.sigmaHz, &set, &c.tags.times,
                                    &c.tags.labels, mode, &c.useProfile, nullptr, &c.rrFile);
}
ConvertOptionsWindow *hrvOptions(ConvertMode mode)
{
    static HrvSignalSet set;
    if (!set.hasSlot(0))
        putHrvSlot(set, 0, 64, 0);
    CallerData &c = caller();
    c.slotPdn[0] = 254;
    return new ConvertOptionsWindow(&c.outDir, c.slotPdn, &c.alphaHz, &c.sigmaHz, &c.dataType, &set, &c.tags.times,
                                    &c.tags.labels, mode, &c.useProfile, nullptr);
}
ConvertOptionsWindow *bandPowerOptions(ConvertMode mode)
{
    static BandPowerSignalSet set;
    // Here a null times[0] is taken to mean slot 0 is not filled yet.
    if (!set.times[0])
        putBandPowerSlot(set, 0, 64, 0);
    CallerData &c = caller();
    c.slotPdn[0] = 254;
    return new ConvertOptionsWindow(&c.outDir, &c.alphaHz, &c.sigmaHz, c.slotPdn, &c.dataType, &set, &c.tags.times,
                                    &c.tags.labels, mode, &c.useProfile, nullptr);
}

ReadMMDialog *uploadDialog()
{
    CallerData &c = caller();
    // 327680 also fills the StatusReading, StatusDone and StatusReadFailed texts in
    // textsFitTheirWidgets_data.
    return new ReadMMDialog(&c.uploadPath, 0, 327680, &c.uploadTags, &c.uploadProfile);
}

// The MmUploadText constants are Latin-1 char strings, made into QStrings here.
QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

}

using ChangeItems = std::function<void(QComboBox *)>;

// Lets these std::function types be stored in QTest data columns and fetched by QFETCH.
Q_DECLARE_METATYPE(MakeForm)
Q_DECLARE_METATYPE(SetMode)
Q_DECLARE_METATYPE(ChangeItems)

class TestWindowLook : public QObject {
    Q_OBJECT

private:
    // The profile editor reads the configuration file of the working directory.
    TemporaryWorkingDirectory m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // The game's window goes while the application is still there.
    void cleanupTestCase() { caller().gameOwner.reset(); }

    // Each row holds a factory rather than a form, so the form is built only when its own row
    // runs.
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
    // Checks the font each text widget asks for, then the face the font database actually resolves
    // it to.
    void formsDrawBoldArial()
    {
        QFETCH(MakeForm, make);
        ScriptedPrompt prompt;
        std::unique_ptr<QWidget> form(make());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QList<QWidget *> widgets = textWidgets(form.get());
        // An empty list would let every check below pass without checking anything.
        QVERIFY(!widgets.isEmpty());
        for (QWidget *w : widgets) {
            const QString name = w->objectName();
            const QFont font = w->font();
            QVERIFY2(font.weight() == QFont::Bold, qPrintable(name + QLatin1String(": weight asked ") + QString::number(font.weight())));
            QVERIFY2(qFuzzyCompare(font.pointSizeF(), 8.0), qPrintable(name));
            QCOMPARE(font.family(), QStringLiteral("Arial"));
            // What the font database resolved the request to: the face that is drawn.
            const QFontInfo drawn(font);
            QVERIFY2(drawn.weight() == QFont::Bold,
                     qPrintable(name + QLatin1String(": drawn in ") + drawn.family() + QLatin1Char(' ') + drawn.styleName()));
            QVERIFY2(drawn.family() == QLatin1String("Arial") || drawn.family() == QLatin1String("Liberation Sans"),
                     qPrintable(name + QLatin1String(": drawn in ") + drawn.family()));
            QVERIFY2(!drawn.italic(), qPrintable(name));
        }
    }

    // Every text a form shows, in each of its modes, has the room it needs in its widget:
    // labels, buttons, check boxes, radio buttons and every item of a combo box.
    void textsFitTheirWidgets_data()
    {
        QTest::addColumn<MakeForm>("make");
        QTest::addColumn<SetMode>("setMode");
        // For forms checked just as they open.
        const SetMode asBuilt = [](QWidget *) {};
        QTest::newRow("ConsoleWindow") << MakeForm([] { return new ConsoleWindow; }) << asBuilt;
        QTest::newRow("ConfigWindow") << MakeForm([] { return new ConfigWindow; }) << asBuilt;
        QTest::newRow("LicenseDialog, first run") << MakeForm([] { return new LicenseDialog(true); }) << asBuilt;
        QTest::newRow("LicenseDialog, about") << MakeForm([] { return new LicenseDialog(false); }) << asBuilt;
        QTest::newRow("ProfileDialog") << MakeForm([] { return new ProfileDialog; }) << asBuilt;
        QTest::newRow("ConvertWindow") << MakeForm([] { return new ConvertWindow; }) << asBuilt;

        // The options dialog in every conversion mode, with each data type it offers.
        const struct {
            const char *name;
            ConvertMode mode;
        } genericModes[] = {{"EDF+ to WAV", ConvertMode::EdfToWav},
                            {"EDF+ to EDF+", ConvertMode::EdfToEdf},
                            {"raw to EDF+", ConvertMode::RawToEdf},
                            {"raw to WAV", ConvertMode::RawToWav}};
        const char *dataTypes[] = {"generic", "EEG", "ECG"};
        // Four modes times three data types give twelve rows. The index chosen in dataTypeValCB
        // follows the order of dataTypes.
        for (const auto &m : genericModes) {
            for (int type = 0; type < 3; ++type) {
                QTest::addRow("ConvertOptionsWindow, %s, %s", m.name, dataTypes[type])
                    << MakeForm([mode = m.mode] { return genericOptions(mode); }) << SetMode([type](QWidget *form) {
                           form->findChild<QComboBox *>(QStringLiteral("dataTypeValCB"))->setCurrentIndex(type);
                       });
            }
        }
        QTest::newRow("ConvertOptionsWindow, analyses") << MakeForm([] {
            ConvertOptionsWindow *w = genericOptions(ConvertMode::EdfToEdf);
            // Switched to analysis mode before the form is returned, so it is shown in that mode.
            w->setAnalysisMode();
            return w;
        }) << asBuilt;
        QTest::newRow("ConvertOptionsWindow, HRV to EDF+") << MakeForm([] { return hrvOptions(ConvertMode::HrvEdfToEdf); }) << asBuilt;
        QTest::newRow("ConvertOptionsWindow, HRV to WAV") << MakeForm([] { return hrvOptions(ConvertMode::HrvEdfToWav); }) << asBuilt;
        QTest::newRow("ConvertOptionsWindow, band power to EDF+")
            << MakeForm([] { return bandPowerOptions(ConvertMode::BandPowerEdfToEdf); }) << asBuilt;
        QTest::newRow("ConvertOptionsWindow, band power to WAV")
            << MakeForm([] { return bandPowerOptions(ConvertMode::BandPowerEdfToWav); }) << asBuilt;

        // The upload dialog asking, then with each tag status and each status it shows.
        QTest::newRow("ReadMMDialog, options") << MakeForm([] { return uploadDialog(); }) << asBuilt;
        // Three tag statuses against six statuses. k % 3 pairs TagFileRead with StatusReading and
        // StatusDone, NoTagsFound with StatusOtherDevice and StatusReadFailed, and TagFileError
        // with StatusNotIncreasing and StatusWriteFailed.
        const QString tagStatuses[] = {text(MmUploadText::TagFileRead), text(MmUploadText::NoTagsFound),
                                       text(MmUploadText::TagFileError)};
        const QString statuses[] = {text(MmUploadText::StatusReading).arg(327680),
                                    text(MmUploadText::StatusOtherDevice),
                                    text(MmUploadText::StatusNotIncreasing),
                                    text(MmUploadText::StatusDone).arg(327680).arg(9999),
                                    text(MmUploadText::StatusReadFailed).arg(327680),
                                    text(MmUploadText::StatusWriteFailed)};
        for (int k = 0; k < 6; ++k) {
            const QString tagStatus = tagStatuses[k % 3];
            const QString status = statuses[k];
            const bool finished = k > 0;  // only the running upload reads on
            // Each row is named by the status text it shows.
            QTest::addRow("ReadMMDialog, \"%s\"", qPrintable(status))
                << MakeForm([] { return uploadDialog(); }) << SetMode([tagStatus, status, finished](QWidget *form) {
                       // OK takes the choices and hides the dialog; the upload shows it again.
                       auto *d = static_cast<ReadMMDialog *>(form);
                       // OK is clicked before the statuses are set. As the line above says, OK
                       // hides the dialog, and show() brings it back.
                       d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                       d->setTagStatus(tagStatus);
                       d->setStatus(status);
                       d->show();
                       if (finished)
                           d->finish();
                   });
        }

        QTest::newRow("showdatawindow") << MakeForm([] { return new showdatawindow(&caller().openWindows); }) << asBuilt;
        QTest::newRow("startwindow") << MakeForm([] { return new startwindow(&caller().portOwner); }) << asBuilt;
        QTest::newRow("startwindowbf, biofeedback") << MakeForm([] { return new startwindowbf(&caller().portOwner, false); }) << asBuilt;
        QTest::newRow("startwindowbf, game") << MakeForm([] { return new startwindowbf(&caller().portOwner, true); }) << asBuilt;
        QTest::newRow("biofeedback") << MakeForm([] { return new biofeedback(&caller().openWindows); }) << asBuilt;
        // Each trace's label with the widest values it shows, on one line.
        const struct {
            const char *name;
            int signal;
            qint16 value;
        } traceValues[] = {{"RR at the start", BiofeedbackSignal::RR, 8000},
                           {"RR of 2000 ms", BiofeedbackSignal::RR, 20000},
                           {"RR of 300 ms", BiofeedbackSignal::RR, 3000},
                           {"lowest RPeak", BiofeedbackSignal::RPeak, -32768},
                           {"lowest band level", BiofeedbackSignal::Band, -32768}};
        for (const auto &v : traceValues) {
            // Computed once when the rows are built. The SetMode captures the text by value.
            const QString shown = SweepTraces::label(v.signal, v.value);
            QTest::addRow("biofeedback, %s", v.name) << MakeForm([] { return new biofeedback(&caller().openWindows); })
                                                     << SetMode([shown](QWidget *form) {
                                                            // The pattern matches exactly the labels
                                                            // label_SignalA to label_SignalE. Every one of them
                                                            // is given the same widest text.
                                                            for (QLabel *l : form->findChildren<QLabel *>(
                                                                     QRegularExpression(QStringLiteral("^label_Signal[A-E]$"))))
                                                                l->setText(shown);
                                                        });
        }
        QTest::newRow("tutorialgame") << MakeForm([] {
            CallerData &c = caller();
            // Built only when the first tutorialgame row runs. Later rows reuse it as the game's
            // owner.
            if (!c.gameOwner)
                c.gameOwner = std::make_unique<biofeedback>(&c.gameOwnerCount);
            return new tutorialgame(c.gameOwner.get());
        }) << asBuilt;
        QTest::newRow("twoDaccelviewer, offline") << MakeForm([] { return new twoDaccelviewer(false, 9); }) << asBuilt;
        QTest::newRow("twoDaccelviewer, live") << MakeForm([] { return new twoDaccelviewer(true, 9); }) << asBuilt;
        QTest::newRow("twoDaccelviewer, upload") << MakeForm([] {
            auto *w = new twoDaccelviewer(true, 9);
            w->hideReplayControls();
            return w;
        }) << asBuilt;
        QTest::newRow("Spectrogram") << MakeForm([] { return new Spectrogram(9); }) << asBuilt;
        // The signal viewer on each kind of data, with its tag edits as the options dialog shows them.
        const SetMode tagEdits = [](QWidget *form) { static_cast<signalviewer *>(form)->setTagEditVisible(true); };
        QTest::newRow("signalviewer, generic") << MakeForm([] {
            CallerData &c = caller();
            return new signalviewer(&c.adc, &c.accel, &c.accel, &c.accelZ, &c.temperature, &c.times, &c.start, &c.end,
                                    &c.tags.times, &c.tags.labels, uchar(9), char(3));
        }) << tagEdits;
        QTest::newRow("signalviewer, HRV") << MakeForm([] {
            CallerData &c = caller();
            // Every HRV series is given the four-value accel vector.
            return new signalviewer(1, 0.9f, &c.accel, &c.accel, &c.accel, &c.accel, &c.accel, &c.times, &c.start,
                                    &c.end, &c.tags.times, &c.tags.labels, uchar(9), char(5));
        }) << tagEdits;
        QTest::newRow("signalviewer, band power") << MakeForm([] {
            CallerData &c = caller();
            // All ten band series point at the same four-value vector.
            QVector<short> *b = &c.accel;
            return new signalviewer(0.9f, b, b, b, b, b, b, b, b, b, b, &c.times, &c.start, &c.end, &c.tags.times,
                                    &c.tags.labels, uchar(9), char(7));
        }) << tagEdits;
        QTest::newRow("SleepAnalysisWindow") << MakeForm([] { return new SleepAnalysisWindow; }) << asBuilt;
        QTest::newRow("MedAnalysisWindow") << MakeForm([] { return new MedAnalysisWindow; }) << asBuilt;
        QTest::newRow("mixsignaldialog") << MakeForm([] {
            const QVector<short> *b = &caller().band;
            return new mixsignaldialog(b, b, b, b, b, b, b, b, b, b);
        }) << asBuilt;
    }
    // The mode is set only after the form is exposed. Some modes act on a shown form, as the
    // upload rows hide it and show it again.
    void textsFitTheirWidgets()
    {
        QFETCH(MakeForm, make);
        QFETCH(SetMode, setMode);
        ScriptedPrompt prompt;
        std::unique_ptr<QWidget> form(make());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        setMode(form.get());
        QStringList cut;
        // Each cut text is described, and the descriptions are joined into the failure message.
        for (const CutText &c : TextRoom::cutTexts(form.get()))
            cut << c.describe();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
    }

    // A short combo box of a form opens a list as wide as its items, also when they are
    // given or changed after the form is shown; the closed combo box keeps its size.
    void comboListsFollowTheirItems_data()
    {
        QTest::addColumn<ChangeItems>("change");
        QTest::newRow("as built") << ChangeItems([](QComboBox *) {});
        QTest::newRow("item added") << ChangeItems([](QComboBox *cb) { cb->addItem(QStringLiteral("Sensor OFF, Timeout")); });
        QTest::newRow("item text changed") << ChangeItems([](QComboBox *cb) { cb->setItemText(1, QStringLiteral("DTap ON, Timeout")); });
        QTest::newRow("items replaced") << ChangeItems([](QComboBox *cb) {
            cb->clear();
            cb->addItems({QStringLiteral("254"), QStringLiteral("Always OFF, 30 min")});
        });
    }
    void comboListsFollowTheirItems()
    {
        QFETCH(ChangeItems, change);
        ensureWindowResources();
        // On the stack. The combo box is its child and is deleted with it.
        QWidget form;
        // The same style sheet as the forms, so the combo box is measured in the forms' look.
        form.setStyleSheet(QString::fromLatin1(kFormStyleSheet));
        form.resize(300, 200);
        auto *cb = new QComboBox(&form);
        cb->setObjectName(QStringLiteral("shortCB"));
        // 45 pixels wide, narrower than its items, so its open list must be wider than the closed
        // box.
        cb->setGeometry(10, 10, 45, 22);
        cb->addItems({QStringLiteral("Generic"), QStringLiteral("EEG")});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Applied after the form is shown, which is the case of items given or changed late.
        change(cb);
        QList<CutText> cuts;
        // Appends every item that the open list would cut to cuts.
        TextRoom::checkComboList(cb, &cuts);
        QStringList cut;
        for (const CutText &c : cuts)
            cut << c.describe();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
        // The closed box keeps the position and size set above.
        QCOMPARE(cb->geometry(), QRect(10, 10, 45, 22));
    }
};

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
