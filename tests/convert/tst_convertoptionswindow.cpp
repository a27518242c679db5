/*
 * Tests the conversion options dialog by driving its widgets the way a user would and then
 * checking two things: what the dialog shows, and what it writes back into the variables its
 * caller lent it. Each test builds a `Caller`, which owns those variables, and fills them with
 * recorded signal sets from the fixtures. It then opens the window for one `ConvertMode`, acts on
 * the widgets by object name, and ends with OK, Cancel or a modal child that is scripted through
 * `whenModalShown`. File prompts are answered by `ScriptedPrompt`. All tests share one temporary
 * working directory, and the config file is deleted before each test so that settings from one
 * test do not reach the next.
 */
#include "convert/convertoptionswindow.h"
#include "convert/profiledialog.h"
#include "device/devicetime.h"
#include "files/configfile.h"
#include "modaldriver.h"
#include "scriptedprompt.h"
#include "signalsetfixtures.h"
#include "workingdirectory.h"
#include "viewer/signalviewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QWheelEvent>

#include <memory>

namespace {

template <class T>
T *get(QWidget &window, const char *name)
{
    // Searches recursively by object name; returns null when no child of that type has the name,
    // so callers that dereference the result at once rely on the form having that widget.
    return window.findChild<T *>(QLatin1String(name));
}

QDateTime wholeSecond()
{
    // Milliseconds are zero, so tick offsets added to it land on whole seconds; the tests below
    // take 4096 ticks to be one second (okWritesTheSettings sets the start 2 s later and expects
    // `t0 + 2 * 4096`).
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}
qint64 wholeSecondTicks()
{
    return ticksFromDateTime(wholeSecond());
}

void press(QWidget &dialog, QDialogButtonBox::StandardButton which)
{
    // The box must hold the requested standard button; there is no null check before the click.
    get<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// How a range edit gets the focus before a step, and how the step is made.
enum class Focus { None, Click, Tab, Backtab, First };
// Arrows are mouse clicks on the spin box buttons, Key* are single key presses, and the wheel is
// one notch of 120 units either way.
enum class StepInput { ArrowUp, ArrowDown, KeyUp, KeyDown, PageUp, WheelUp, WheelDown };

// Tab from the widget that the window's focus chain puts before the edit: whether the
// focus came into the edit so.
bool tabInto(QWidget *edit)
{
    // Walks the focus chain backwards until it finds a visible, enabled widget that takes Tab
    // focus. The chain is circular, so the loop ends at the edit itself if nothing else qualifies.
    QWidget *from = edit->previousInFocusChain();
    while (from != edit && !(from->isVisible() && from->isEnabled() && (from->focusPolicy() & Qt::TabFocus)))
        from = from->previousInFocusChain();
    from->setFocus(Qt::OtherFocusReason);
    // The focus move is made by a real Tab key press rather than by `setFocus` on the edit,
    // because the tests check how focus that arrives this way chooses the stepped section.
    QTest::keyClick(from, Qt::Key_Tab);
    return edit->hasFocus();
}

void stepEdit(QDateTimeEdit *edit, StepInput input)
{
    // Finds the centre of the style's up or down button for this spin box. The option is filled as
    // the widget paints itself, so the rectangle matches the current style and frame.
    auto arrow = [edit](bool up) {
        QStyleOptionSpinBox option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = edit->buttonSymbols();
        option.frame = edit->hasFrame();
        return edit->style()
            ->subControlRect(QStyle::CC_SpinBox, &option, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, edit)
            .center();
    };
    switch (input) {
    case StepInput::ArrowUp: QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, arrow(true)); break;
    case StepInput::ArrowDown: QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, arrow(false)); break;
    case StepInput::KeyUp: QTest::keyClick(edit, Qt::Key_Up); break;
    case StepInput::KeyDown: QTest::keyClick(edit, Qt::Key_Down); break;
    case StepInput::PageUp: QTest::keyClick(edit, Qt::Key_PageUp); break;
    case StepInput::WheelUp:
    case StepInput::WheelDown: {
        const QPointF at = edit->rect().center();
        // The wheel event is sent straight to the edit, with no buttons, modifiers or scroll
        // phase, so the spin box handles it as one plain notch.
        QWheelEvent wheel(at, edit->mapToGlobal(at), QPoint(), QPoint(0, input == StepInput::WheelUp ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &wheel);
        break;
    }
    }
}

// The caller's side of one dialog.
struct Caller {
    // A value that no window would write, so cancelWritesNothing can tell that the output folder
    // was left alone.
    QString outDir = QStringLiteral("unchanged");
    // Every slot starts at 255; tests then set the entries for the slots they fill with data.
    std::array<quint8, kSignalSlots> slotPdn;
    DataType dataType = DataType::Generic;
    float alphaHz = DefaultAlphaHz;
    float sigmaHz = DefaultSigmaHz;
    bool useProfile = true;
    bool rrFile = true;
    GenericSignalSet generic;
    HrvSignalSet hrv;
    BandPowerSignalSet bandPower;
    TagList tags;

    // `std::array` leaves its bytes uninitialised, so the fill must happen before any window reads
    // the array.
    Caller() { slotPdn.fill(255); }

    // The constructor that fits the mode, with the caller's variables.
    std::unique_ptr<ConvertOptionsWindow> open(ConvertMode mode)
    {
        // Modes 5 and 6 take the HRV set, 7 and above the band power set, and all lower modes the
        // generic set; only the generic constructor receives `rrFile`, which is why rrFile stays
        // true in derived modes. The window keeps these pointers, so the Caller must outlive it.
        const int m = int(mode);
        if (m >= 5 && m <= 6)
            return std::make_unique<ConvertOptionsWindow>(&outDir, slotPdn.data(), &alphaHz, &sigmaHz, &dataType, &hrv,
                                                          &tags.times, &tags.labels, mode, &useProfile, nullptr);
        if (m >= 7)
            return std::make_unique<ConvertOptionsWindow>(&outDir, &alphaHz, &sigmaHz, slotPdn.data(), &dataType,
                                                          &bandPower, &tags.times, &tags.labels, mode, &useProfile,
                                                          nullptr);
        return std::make_unique<ConvertOptionsWindow>(&outDir, slotPdn.data(), &dataType, &alphaHz, &sigmaHz,
                                                      &generic, &tags.times, &tags.labels, mode, &useProfile,
                                                      nullptr, &rrFile);
    }
};

// The alpha and sigma widgets, which the visibility tests expect to show and hide together.
const char *const kBandFields[] = {"alphalabel", "alphatextEdit", "Sigmalabel",
                                   "SigmatextEdit", "alphalabelHz", "SigmalabelHz"};
const char *const kTagWidgets[] = {"tagFileLA", "tagFileLE", "tagFileBrwsPB"};

bool shown(QWidget &dialog, const char *name)
{
    QWidget *w = get<QWidget>(dialog, name);
    // Uses `isHidden` rather than `isVisible`, so the check works before the dialog is shown; a
    // missing widget counts as not shown.
    return w && !w->isHidden();
}

QString plain(const QString &richText)
{
    // Labels may hold rich text; rendering it through a document lets the test compare only the
    // visible words.
    QTextDocument doc;
    doc.setHtml(richText);
    return doc.toPlainText();
}

void writeTagFile(const QDateTime &origin, const QByteArray &lines)
{
    // Names the file after the origin's timestamp, e.g. 5 Jan 2014 12:30:45 gives
    // `E20140105_123045_TAG.txt`, in the current directory, which is the test's temporary one.
    const QString stamp = origin.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QFile f(QStringLiteral("E") + stamp + QStringLiteral("_TAG.txt"));
    // QVERIFY in a void helper only returns from the helper, so a failed open leaves the test
    // running with no file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first line is a header tagged with `S` and the stamp at time zero; the caller's tag
    // lines follow, each ending in CRLF.
    f.write("0.000\tS" + stamp.toLatin1() + "\r\n" + lines);
}

QString tagFileName(const QDateTime &origin)
{
    // The same name as writeTagFile creates, made absolute so that it matches the path the dialog
    // shows.
    return QDir::current().filePath(QStringLiteral("E") + origin.toString(QStringLiteral("yyyyMMdd_HHmmss"))
                                    + QStringLiteral("_TAG.txt"));
}

}

class TestConvertOptionsWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

private slots:
    void initTestCase()
    {
        // One directory is used for the whole run; config and tag files written by the tests land
        // in it and go away with it.
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    void cleanupTestCase() { m_dir.reset(); }
    void init()
    {
        // Any test in which the window logs "No matching signal" fails at once, even if all its
        // checks pass.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        // putSettingsSigma writes this file; removing it here keeps a stored sigma from reaching
        // later tests.
        QFile::remove(QString::fromLatin1(kConfigFileName));
    }

    void form()
    {
        Caller c;
        auto d = c.open(ConvertMode::RawToEdf);
        QCOMPARE(d->objectName(), QStringLiteral("ConvertOptionsWindow"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Trelvio Options"));
        // The dialog's fixed size; viewThenOk checks that it is still pinned after a viewer
        // closes.
        QCOMPARE(d->size(), QSize(297, 371));
        QVERIFY(!d->windowIcon().isNull());
        QCOMPARE(d->styleSheet(),
                 QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\n"
                                "font: bold 8pt \"Arial\";"));
        auto *box = get<QDialogButtonBox>(*d, "buttonBox");
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box->orientation(), Qt::Horizontal);
        QVERIFY(box->centerButtons());
        auto *types = get<QComboBox>(*d, "dataTypeValCB");
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->itemText(0), QStringLiteral("Generic"));
        QCOMPARE(types->itemText(1), QStringLiteral("EEG"));
        QCOMPARE(types->itemText(2), QStringLiteral("ECG"));
        QCOMPARE(types->currentIndex(), 0);
        for (const char *name : {"stDTE", "endDTE"}) {
            auto *e = get<QDateTimeEdit>(*d, name);
            QCOMPARE(e->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QCOMPARE(e->alignment(), Qt::AlignCenter);
        }
        QVERIFY(get<QCheckBox>(*d, "tmpAvgCB")->isChecked());
        // With a Caller whose useProfile is true the box opens checked, while the RR box opens
        // unchecked even though `rrFile` starts true.
        QVERIFY(get<QCheckBox>(*d, "useProfileCB")->isChecked());
        QVERIFY(!get<QCheckBox>(*d, "checkReverse")->isChecked());
        QVERIFY(!get<QCheckBox>(*d, "checkBox_RRfile")->isChecked());
        QCOMPARE(get<QCheckBox>(*d, "checkReverse")->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(get<QComboBox>(*d, "ViewercomboBox")->cursor().shape(), Qt::PointingHandCursor);
        auto *outDir = get<QLineEdit>(*d, "outDirLE");
        QVERIFY(outDir->isReadOnly());
        QCOMPARE(outDir->placeholderText(), QStringLiteral("<current working directory>"));
        for (const char *name : {"alphatextEdit", "SigmatextEdit", "tagFileLE"}) {
            auto *e = get<QTextEdit>(*d, name);
            QCOMPARE(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        }
        // The title label holds rich text, so only its rendered words are compared.
        QCOMPARE(plain(get<QLabel>(*d, "label")->text()), QStringLiteral("Conversion Options"));
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        const struct {
            const char *name;
            int x, y, w, h;
            const char *text;
        } rows[] = {{"buttonBox", 130, 320, 151, 41, ""},
                    {"stDTLa", 10, 100, 71, 21, "Start Time"},
                    {"endDTLa", 10, 130, 71, 16, "End Time"},
                    {"stDTE", 90, 100, 151, 22, ""},
                    {"endDTE", 90, 130, 151, 22, ""},
                    {"tmpAvgCB", 20, 160, 161, 20, "Temperature Averaging"},
                    {"dataTypeValCB", 70, 280, 69, 22, ""},
                    {"dataTypeLA", 10, 280, 61, 20, "Data Type"},
                    {"useProfileCB", 20, 190, 161, 20, "Use profile for headers"},
                    {"editProfilePB", 210, 190, 71, 21, "Edit Profile"},
                    {"alphatextEdit", 210, 270, 41, 21, ""},
                    {"SigmatextEdit", 210, 300, 41, 21, ""},
                    {"alphalabel", 160, 270, 41, 21, "Alpha"},
                    {"Sigmalabel", 160, 300, 41, 21, "Sigma"},
                    {"alphalabelHz", 260, 270, 16, 21, "Hz"},
                    {"SigmalabelHz", 260, 300, 16, 21, "Hz"},
                    {"viewPB", 24, 330, 51, 23, "Viewer"},
                    {"ViewercomboBox", 80, 330, 45, 22, ""},
                    {"tagFileBrwsPB", 230, 230, 51, 23, "Browse"},
                    {"tagFileLA", 10, 230, 41, 20, "Tag File"},
                    {"tagFileLE", 50, 230, 181, 21, ""},
                    {"label", 40, 20, 221, 21, ""},
                    {"outDirLA", 10, 60, 41, 20, "Out Dir"},
                    {"outDirLE", 50, 60, 181, 20, ""},
                    {"outDirBrwsPB", 230, 60, 51, 23, "Browse"},
                    {"checkReverse", 190, 160, 91, 16, "Invert ADC"},
                    {"checkBox_RRfile", 145, 280, 145, 20, "RR.txt (Kubios)"}};
        // Each widget becomes one data row named after it, so a failure reports which widget was
        // out of place.
        for (const auto &r : rows)
            QTest::newRow(r.name) << r.name << QRect(r.x, r.y, r.w, r.h) << r.text;
    }
    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        Caller c;
        // EdfToEdf is used so the geometry is checked against one known mode; geometry does not
        // depend on visibility.
        auto d = c.open(ConvertMode::EdfToEdf);
        QWidget *w = d->findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        // Checkboxes and push buttons both go through `QAbstractButton`; the button box is
        // neither, so its empty text is never compared.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            QCOMPARE(b->text(), text);
        // The title label is skipped because its text is rich text, which form checks through
        // `plain`.
        if (auto *l = qobject_cast<QLabel *>(w); l && name != QLatin1String("label")) {
            QCOMPARE(l->text(), text);
            QCOMPARE(l->alignment(), Qt::AlignCenter);
        }
    }

    void opensWithTheRecording()
    {
        // Writes sigma 12.5 to the config file, which the window reads while it is constructed.
        putSettingsSigma();
        Caller c;
        // Generic data ending 999.76 ms after a whole second: the end edit keeps its
        // milliseconds although it does not show them.
        const qint64 first = wholeSecondTicks() + 100;
        putGenericSlot(c.generic, 2, makeGenericSlot(12, first));
        // Four packets ending 999.76 ms after a whole second: if packets are 1024 ticks apart, the
        // last one is `first + 3 * 1024`, which is `wholeSecondTicks() + 8 * 4096 + 4095`, i.e.
        // 4095/4096 s past 8 s.
        putGenericSlot(c.generic, 5, makeGenericSlot(4, wholeSecondTicks() + 8 * 4096 + 4095 - 3 * 1024));
        c.slotPdn[2] = 9;
        c.slotPdn[5] = 14;
        auto d = c.open(ConvertMode::RawToEdf);
        // Opening the window clears the caller's RR flag before any user action.
        QCOMPARE(c.rrFile, false);
        QCOMPARE(c.sigmaHz, 12.5f);  // from the settings, before the dialog runs
        QCOMPARE(get<QLineEdit>(*d, "outDirLE")->text(), QDir::currentPath() + QLatin1Char('/'));
        QCOMPARE(get<QTextEdit>(*d, "alphatextEdit")->toPlainText(), QStringLiteral("9"));
        QCOMPARE(get<QTextEdit>(*d, "SigmatextEdit")->toPlainText(), QStringLiteral("12.5"));
        const qint64 last = c.generic.times[5]->last();
        // The start edit is set from the earliest packet without rounding, here 100 ticks after
        // the whole second.
        QCOMPARE(get<QDateTimeEdit>(*d, "stDTE")->dateTime(), dateTimeFromTicks(first));
        QCOMPARE(get<QDateTimeEdit>(*d, "endDTE")->dateTime(), dateTimeFromTicks(last));
        QCOMPARE(get<QDateTimeEdit>(*d, "endDTE")->dateTime().time().msec(), 999);
        auto *viewers = get<QComboBox>(*d, "ViewercomboBox");
        QCOMPARE(viewers->count(), 2);
        // The viewer list shows the `slotPdn` values of the slots that have data, in slot order;
        // the model's viewSlot holds the slot index behind the chosen entry (entry 1 is slot 5).
        QCOMPARE(viewers->itemText(0), QStringLiteral("9"));
        QCOMPARE(viewers->itemText(1), QStringLiteral("14"));
        QCOMPARE(d->model().viewSlot, 2);
        viewers->setCurrentIndex(1);
        QCOMPARE(d->model().viewSlot, 5);
        d->show();
        press(*d, QDialogButtonBox::Ok);
        // Slot 5 sets the end, and its sub-second last packet must survive trimming on OK rather
        // than be cut at the shown whole second.
        QCOMPARE(c.generic.times[5]->last(), last);  // the sensor that sets the end keeps its last packet
    }

    void visibility_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dataType");  // chosen by the user
        QTest::addColumn<bool>("tags");
        QTest::addColumn<bool>("bands");
        QTest::addColumn<bool>("types");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<bool>("rr");
        // Columns after the name: mode number, data type index chosen, then whether the tag, band,
        // type/temperature, invert and RR widgets are shown.
        QTest::newRow("EDF to EDF") << 2 << 0 << true << false << true << true << false;
        QTest::newRow("EDF to EDF, EEG") << 2 << 1 << true << true << true << true << false;
        QTest::newRow("raw to WAV, ECG") << 4 << 2 << false << false << true << true << true;
        QTest::newRow("HRV to WAV") << 6 << 0 << false << false << false << false << false;
        QTest::newRow("band power to EDF") << 7 << 0 << true << false << false << false << false;
    }
    void visibility()
    {
        QFETCH(int, mode);
        QFETCH(int, dataType);
        QFETCH(bool, tags);
        QFETCH(bool, bands);
        QFETCH(bool, types);
        QFETCH(bool, invert);
        QFETCH(bool, rr);
        Caller c;
        auto d = c.open(ConvertMode(mode));
        // The visibility of the widgets follows the data type chosen in the combo box as well as
        // the mode.
        get<QComboBox>(*d, "dataTypeValCB")->setCurrentIndex(dataType);
        for (const char *name : kTagWidgets)
            QCOMPARE(shown(*d, name), tags);
        for (const char *name : kBandFields)
            QCOMPARE(shown(*d, name), bands);
        QCOMPARE(shown(*d, "dataTypeLA"), types);
        QCOMPARE(shown(*d, "dataTypeValCB"), types);
        QCOMPARE(shown(*d, "tmpAvgCB"), types);
        QCOMPARE(shown(*d, "checkReverse"), invert);
        QCOMPARE(shown(*d, "checkBox_RRfile"), rr);
        // Going back to Generic must hide the band fields and the RR box again, whatever the row
        // showed.
        get<QComboBox>(*d, "dataTypeValCB")->setCurrentIndex(0);
        for (const char *name : kBandFields)
            QVERIFY(!shown(*d, name));
        QVERIFY(!shown(*d, "checkBox_RRfile"));
    }

    void analysisMode()
    {
        Caller c;
        putGenericSlot(c.generic, 0, makeGenericSlot(12, wholeSecondTicks()));
        // The values are copied before the window opens, so the check after OK can see whether
        // averaging changed them.
        const QVector<qint16> temperature = *c.generic.temperature[0];
        auto d = c.open(ConvertMode::EdfToEdf);
        // Analysis mode hides the type and temperature controls and reuses the RR box for another
        // output, under a new label.
        d->setAnalysisMode();
        QVERIFY(!shown(*d, "dataTypeLA"));
        QVERIFY(!shown(*d, "dataTypeValCB"));
        QVERIFY(!shown(*d, "tmpAvgCB"));
        QVERIFY(get<QCheckBox>(*d, "tmpAvgCB")->isChecked());
        auto *rr = get<QCheckBox>(*d, "checkBox_RRfile");
        QVERIFY(shown(*d, "checkBox_RRfile"));
        QCOMPARE(rr->text(), QStringLiteral("Output Sum/Epoch files"));
        QVERIFY(!rr->isChecked());
        rr->setChecked(true);
        // The box writes the caller's flag as soon as it is toggled, not only on OK.
        QCOMPARE(c.rrFile, true);
        press(*d, QDialogButtonBox::Ok);
        // Hidden but checked: the temperature is averaged.
        QVERIFY(*c.generic.temperature[0] != temperature);
        // Samples 0 and 7 being equal shows that averaging ran even though its box was hidden.
        QCOMPARE(c.generic.temperature[0]->at(0), c.generic.temperature[0]->at(7));
    }

    void okWritesTheSettings()
    {
        // Stands in for the file dialogs: each scripted answer serves one request, and a request
        // with no answer behaves like a cancelled dialog.
        ScriptedPrompt prompt;
        Caller c;
        const qint64 t0 = wholeSecondTicks();
        putGenericSlot(c.generic, 0, makeGenericSlot(40, t0));
        c.slotPdn[0] = 3;
        c.useProfile = true;
        const QVector<qint16> adc = *c.generic.adc[0];
        auto d = c.open(ConvertMode::RawToEdf);
        auto *types = get<QComboBox>(*d, "dataTypeValCB");
        types->setCurrentIndex(2);
        get<QCheckBox>(*d, "checkBox_RRfile")->setChecked(true);
        QCOMPARE(c.rrFile, true);  // at once
        // The alpha field is hidden for ECG, but its text is still read on OK.
        get<QTextEdit>(*d, "alphatextEdit")->setPlainText(QStringLiteral("10.3"));  // hidden, but read
        get<QTextEdit>(*d, "SigmatextEdit")->setPlainText(QStringLiteral("45"));
        get<QCheckBox>(*d, "useProfileCB")->setChecked(false);
        get<QCheckBox>(*d, "checkReverse")->setChecked(true);
        prompt.answerFile(m_dir->path());
        get<QPushButton>(*d, "outDirBrwsPB")->click();
        QCOMPARE(prompt.files.last().kind, Prompt::FileRequest::ExistingDirectory);
        QCOMPARE(prompt.files.last().caption, QStringLiteral("Out Directory"));
        QCOMPARE(prompt.files.last().directory, QDir::currentPath());
        // The second click has no scripted answer, so the previously chosen folder must be kept.
        get<QPushButton>(*d, "outDirBrwsPB")->click();  // cancelled: kept
        QCOMPARE(get<QLineEdit>(*d, "outDirLE")->text(), m_dir->path() + QLatin1Char('/'));
        get<QDateTimeEdit>(*d, "stDTE")->setDateTime(wholeSecond().addSecs(2));
        get<QDateTimeEdit>(*d, "endDTE")->setDateTime(wholeSecond().addSecs(5));
        int result = -1;
        // `exec` blocks, so OK is pressed from the hook that runs once the dialog is shown
        // modally.
        whenModalShown([&](QWidget *dialog) { press(*dialog, QDialogButtonBox::Ok); });
        result = d->exec();
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(c.dataType, DataType::Ecg);
        QCOMPARE(c.outDir, m_dir->path() + QLatin1Char('/'));
        // The stored alpha and sigma are 10.5 and 11.5, not the 10.3 and 45 typed, so the window
        // converts the entered text before writing it.
        QCOMPARE(c.alphaHz, 10.5f);
        QCOMPARE(c.sigmaHz, 11.5f);
        QCOMPARE(c.useProfile, false);
        QCOMPARE(c.rrFile, true);
        // Trimmed to the range set above: the start at 2 s and the end at 5 s, 4096 ticks per
        // second from `t0`.
        QCOMPARE(c.generic.times[0]->first(), t0 + 2 * 4096);
        QCOMPARE(c.generic.times[0]->last(), t0 + 5 * 4096);
        // A start 2 s in drops 8 packets, so at 64 samples each the first sample kept is original
        // sample 512, negated because Invert ADC was checked.
        QCOMPARE(c.generic.adc[0]->first(), qint16(-adc[8 * 64]));
    }

    void cancelWritesNothing()
    {
        Caller c;
        putGenericSlot(c.generic, 0, makeGenericSlot(40, wholeSecondTicks()));
        const QVector<qint64> times = *c.generic.times[0];
        auto d = c.open(ConvertMode::EdfToEdf);
        get<QComboBox>(*d, "dataTypeValCB")->setCurrentIndex(1);
        get<QTextEdit>(*d, "alphatextEdit")->setPlainText(QStringLiteral("12"));
        get<QCheckBox>(*d, "useProfileCB")->setChecked(false);
        get<QDateTimeEdit>(*d, "stDTE")->setDateTime(wholeSecond().addSecs(2));
        d->show();
        // Every field was changed before Cancel; the checks below show that none of those changes
        // reach the caller.
        press(*d, QDialogButtonBox::Cancel);
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(c.outDir, QStringLiteral("unchanged"));
        QCOMPARE(c.dataType, DataType::Generic);
        QCOMPARE(c.alphaHz, DefaultAlphaHz);
        QCOMPARE(c.useProfile, true);
        QCOMPARE(*c.generic.times[0], times);
    }

    void derivedSetsKeepTheCentres()
    {
        Caller c;
        c.alphaHz = 10.0f;
        // HRV data starting 400 ms after a whole second; the start edit opens at the next whole
        // second rather than the one before.
        putHrvSlot(c.hrv, 0, 32 * 4, wholeSecondTicks() + 1638);  // 400 ms after a whole second
        auto d = c.open(ConvertMode::HrvEdfToEdf);
        QCOMPARE(get<QDateTimeEdit>(*d, "stDTE")->dateTime(), wholeSecond().addSecs(1));
        get<QTextEdit>(*d, "alphatextEdit")->setPlainText(QStringLiteral("12"));
        // In HRV mode OK leaves the caller's alpha and sigma as they were, even though the alpha
        // text was edited.
        press(*d, QDialogButtonBox::Ok);
        QCOMPARE(c.alphaHz, 10.0f);
        QCOMPARE(c.sigmaHz, DefaultSigmaHz);
    }

    // The field shows the chosen file's name, the end of its path, however deep its folders;
    // a path that fits is shown whole.
    void tagFileShowsTheFileName_data()
    {
        QTest::addColumn<QString>("folders");
        QTest::addColumn<bool>("fits");
        QTest::newRow("beside the program") << QString() << true;
        QTest::newRow("deep folders") << QStringLiteral("/home/newuser/Recordings/2012/September/Night/Sensor9/") << false;
        QTest::newRow("folders with blanks") << QStringLiteral("/home/new user/My Recordings/Night of the 28th/") << false;
    }
    void tagFileShowsTheFileName()
    {
        QFETCH(QString, folders);
        QFETCH(bool, fits);
        ScriptedPrompt prompt;
        Caller c;
        putGenericSlot(c.generic, 0, makeGenericSlot(40, wholeSecondTicks()));
        auto d = c.open(ConvertMode::RawToEdf);
        d->show();
        // Waiting for the window to be exposed lets the text edit lay out its text before cursor
        // rectangles are measured.
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        const QString name = QStringLiteral("E20120928_080000_TAG.txt");
        const QString path = folders + name;
        prompt.answerFile(path);
        get<QPushButton>(*d, "tagFileBrwsPB")->click();
        auto *field = get<QTextEdit>(*d, "tagFileLE");
        QCOMPARE(field->toPlainText(), path);
        QCOMPARE(field->geometry(), QRect(50, 230, 181, 21));
        // A text position counts as shown when its cursor rectangle lies inside the field's
        // viewport.
        auto shown = [field](int position) {
            QTextCursor cursor(field->document());
            cursor.setPosition(position);
            return field->viewport()->rect().contains(field->cursorRect(cursor));
        };
        // Both ends of the file name must be in view, so the field scrolls to the end of a long
        // path instead of showing only its folders.
        QVERIFY2(shown(path.size() - name.size()) && shown(path.size()), "the file's name is not in the field");
        // The start of the path is visible only when the whole path fits; the deep and
        // blank-filled folder rows push it out of view.
        QCOMPARE(shown(0), fits);
    }

    void endNeverBeforeStart()
    {
        Caller c;
        putGenericSlot(c.generic, 0, makeGenericSlot(40, wholeSecondTicks()));
        auto d = c.open(ConvertMode::RawToEdf);
        auto *start = get<QDateTimeEdit>(*d, "stDTE");
        auto *end = get<QDateTimeEdit>(*d, "endDTE");
        const QDateTime endBefore = end->dateTime();
        end->setDateTime(start->dateTime().addSecs(-5));
        // An end earlier than the start is clamped to the start rather than refused; setting it
        // back afterwards shows that the clamp did not alter its upper bound.
        QCOMPARE(end->dateTime(), start->dateTime());
        end->setDateTime(endBefore);
        QCOMPARE(end->dateTime(), endBefore);
        // Nor the start after the end: it stops there.
        start->setDateTime(endBefore.addSecs(60));
        // Pushing the start past the end stops it at the end and leaves the end where it was.
        QCOMPARE(start->dateTime(), endBefore);
        QCOMPARE(end->dateTime(), endBefore);
    }

    // The range edits stay within the whole seconds of the recording, and the start never
    // passes the end, however far the arrows step them. 10 s of data from a whole second,
    // its last packet at 9.75 s: the edits reach from 0 to 10 s.
    void rangeEditsStayInTheRecording_data()
    {
        QTest::addColumn<QString>("name");  // the edit stepped
        QTest::addColumn<int>("steps");     // seconds, up when positive
        QTest::addColumn<int>("startMs");   // after the first second
        QTest::addColumn<int>("endMs");
        QTest::newRow("start a second up") << "stDTE" << 1 << 1000 << 9750;
        QTest::newRow("start before the recording") << "stDTE" << -3 << 0 << 9750;
        // A step that would pass the bound is refused: the edit stays at its last step.
        QTest::newRow("start past the end") << "stDTE" << 20 << 9000 << 9750;
        QTest::newRow("end a second down") << "endDTE" << -1 << 0 << 8750;
        QTest::newRow("end after the recording") << "endDTE" << 5 << 0 << 9750;
        // Twenty steps down from 9.75 s stop at 0.75 s, because one more step would put the end
        // before the start at 0.
        QTest::newRow("end before the start") << "endDTE" << -20 << 0 << 750;
    }
    void rangeEditsStayInTheRecording()
    {
        QFETCH(QString, name);
        QFETCH(int, steps);
        QFETCH(int, startMs);
        QFETCH(int, endMs);
        Caller c;
        putGenericSlot(c.generic, 0, makeGenericSlot(40, wholeSecondTicks()));
        auto d = c.open(ConvertMode::RawToEdf);
        auto *start = get<QDateTimeEdit>(*d, "stDTE");
        auto *end = get<QDateTimeEdit>(*d, "endDTE");
        QCOMPARE(start->dateTime(), wholeSecond());
        QCOMPARE(end->dateTime(), wholeSecond().addMSecs(9750));
        auto *edit = name == QLatin1String("stDTE") ? start : end;
        for (int i = 0; i < std::abs(steps); ++i)
            edit->stepBy(steps > 0 ? 1 : -1);
        QCOMPARE(start->dateTime(), wholeSecond().addMSecs(startMs));
        QCOMPARE(end->dateTime(), wholeSecond().addMSecs(endMs));
        // Set from the program, the bounds hold as well.
        start->setDateTime(wholeSecond().addYears(1));
        end->setDateTime(wholeSecond().addYears(-1));
        QVERIFY(start->dateTime() <= end->dateTime());
        QVERIFY(start->dateTime() >= wholeSecond() && end->dateTime() <= wholeSecond().addSecs(10));
        // What OK makes of it is inside the recording.
        press(*d, QDialogButtonBox::Ok);
        // Whatever the edits hold, the ticks the model keeps after OK form an ordered range.
        QVERIFY(d->model().startTicks <= d->model().endTicks);
    }

    // A click on an arrow steps the seconds, unless the user put the cursor in another
    // section: then that one.
    void arrowsStepTheSectionUnderTheCursor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cursorAt");  // in the text "yyyy-MM-dd HH:mm:ss"; -1: not placed
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("movedSecs");
        QTest::newRow("start, up: a second") << "stDTE" << -1 << true << 1;
        QTest::newRow("end, down: a second") << "endDTE" << -1 << false << -1;
        // Cursor positions count characters in "yyyy-MM-dd HH:mm:ss": 15 falls inside the minutes,
        // 12 inside the hours and 18 inside the seconds.
        QTest::newRow("start, in the minutes, up") << "stDTE" << 15 << true << 60;
        QTest::newRow("end, in the hours, down") << "endDTE" << 12 << false << -3600;
        QTest::newRow("start, in the seconds, up") << "stDTE" << 18 << true << 1;
    }
    void arrowsStepTheSectionUnderTheCursor()
    {
        QFETCH(QString, name);
        QFETCH(int, cursorAt);
        QFETCH(bool, up);
        QFETCH(int, movedSecs);
        Caller c;
        // Three hours of data.
        putGenericSlot(c.generic, 0, makeGenericSlot(3 * 3600 * 4, wholeSecondTicks()));
        auto d = c.open(ConvertMode::RawToEdf);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        auto *edit = get<QDateTimeEdit>(*d, qPrintable(name));
        if (up)
            edit->setDateTime(wholeSecond().addSecs(3600));  // room both ways
        else
            edit->setDateTime(wholeSecond().addSecs(7200));
        const QDateTime before = edit->dateTime();
        if (cursorAt >= 0) {
            // The click gives the edit focus, and the cursor position then sets the section that
            // the arrow will step.
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
            edit->findChild<QLineEdit *>()->setCursorPosition(cursorAt);
        }
        QStyleOptionSpinBox option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = edit->buttonSymbols();
        option.frame = edit->hasFrame();
        // The arrow rectangle is computed the same way as in `stepEdit`; a non-empty rectangle
        // proves the style draws arrows, so the click can reach one.
        const QRect arrow = edit->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                          up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, edit);
        QVERIFY(!arrow.isEmpty());
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, arrow.center());
        QCOMPARE(edit->dateTime(), before.addSecs(movedSecs));
    }

    // A step carries over, as a clock does (:59 up is the next minute, 23 h up the next
    // day), from the arrows, the keys and the wheel alike, and stays within the bounds.
    // Where the focus chose the section (Tab into the field, the window's first focus),
    // a step is a second; where the user clicked a section, it is one of that section.
    void stepsCarryOver_data()
    {
        QTest::addColumn<QTime>("from");    // the recording's first second, 5 Jan 2014; two hours of data
        QTest::addColumn<QString>("name");  // the edit
        QTest::addColumn<int>("setTo");     // seconds after the recording's start the edit is set to; -1: left
        QTest::addColumn<int>("focus");     // a Focus
        QTest::addColumn<int>("cursorAt");  // for a click: where in "yyyy-MM-dd HH:mm:ss"
        QTest::addColumn<int>("input");     // a StepInput
        QTest::addColumn<int>("movedSecs");
        const QTime at59(12, 30, 59);
        const int none = int(Focus::None), click = int(Focus::Click), tab = int(Focus::Tab),
                  backtab = int(Focus::Backtab), first = int(Focus::First);
        const int arrowUp = int(StepInput::ArrowUp), arrowDown = int(StepInput::ArrowDown),
                  up = int(StepInput::KeyUp), down = int(StepInput::KeyDown);
        QTest::newRow("start at :59, the arrow up") << at59 << "stDTE" << -1 << none << 0 << arrowUp << 1;
        QTest::newRow("start at :59, Up after a click on the seconds") << at59 << "stDTE" << -1 << click << 18 << up << 1;
        QTest::newRow("start at 12:59:59, the arrow up") << QTime(12, 59, 59) << "stDTE" << -1 << none << 0 << arrowUp << 1;
        QTest::newRow("start at 23:59:59, Up on the seconds") << QTime(23, 59, 59) << "stDTE" << -1 << click << 17 << up << 1;
        // The end set to 13:30:00 steps down one second to 13:29:59, borrowing from the minute.
        QTest::newRow("end at :00, Down on the seconds") << QTime(12, 30, 0) << "endDTE" << 3600 << click << 18 << down << -1;
        // The start set to 12:59:30; a minute up carries into the hour, giving 13:00:30.
        QTest::newRow("minutes at :59, Up") << QTime(12, 0, 0) << "stDTE" << 3570 << click << 15 << up << 60;
        // The start at 23:10; an hour up carries into the next day at 00:10.
        QTest::newRow("hours at 23, the arrow up") << QTime(22, 30, 0) << "stDTE" << 2400 << click << 12 << arrowUp << 3600;
        // The end at 01:00 on 6 Jan; a day down gives 01:00 on the 5th, before the start at 23:30,
        // so the step is refused.
        QTest::newRow("a day down, before the start: nothing") << QTime(23, 30, 0) << "endDTE" << 5400 << click << 9
                                                                << arrowDown << 0;
        QTest::newRow("after Tab into the start, Up") << at59 << "stDTE" << -1 << tab << 0 << up << 1;
        QTest::newRow("after Tab into the start, the arrow up") << at59 << "stDTE" << -1 << tab << 0 << arrowUp << 1;
        QTest::newRow("after Tab into the end at its bound, Down") << at59 << "endDTE" << -1 << tab << 0 << down << -1;
        QTest::newRow("after Tab into the end at its bound, the arrow down")
            << at59 << "endDTE" << -1 << tab << 0 << arrowDown << -1;
        QTest::newRow("after Backtab into the start, Up") << at59 << "stDTE" << -1 << backtab << 0 << up << 1;
        QTest::newRow("first focus in the start, Up") << at59 << "stDTE" << -1 << first << 0 << up << 1;
        QTest::newRow("first focus in the end at its bound, Down") << at59 << "endDTE" << -1 << first << 0 << down << -1;
        QTest::newRow("Page Up after Tab: ten seconds") << at59 << "stDTE" << -1 << tab << 0 << int(StepInput::PageUp) << 10;
        QTest::newRow("the wheel down on the end") << at59 << "endDTE" << -1 << none << 0 << int(StepInput::WheelDown) << -1;
        QTest::newRow("the wheel up on the start at 23:59:59") << QTime(23, 59, 59) << "stDTE" << -1 << none << 0
                                                              << int(StepInput::WheelUp) << 1;
        QTest::newRow("Up at the end's bound: nothing") << at59 << "endDTE" << -1 << tab << 0 << up << 0;
        QTest::newRow("Down at the start's bound: nothing") << at59 << "stDTE" << -1 << first << 0 << down << 0;
        QTest::newRow("the arrow down at the start's bound: nothing") << at59 << "stDTE" << -1 << none << 0 << arrowDown << 0;
        // The start at 13:59:30; a minute up would pass the end just before 14:00, so nothing
        // moves.
        QTest::newRow("minutes up past the end: nothing") << QTime(12, 0, 0) << "stDTE" << 7170 << click << 15 << up << 0;
        // Cursor position 2 lies in the year; a year up from one minute into a two-hour recording
        // passes the bound and is refused.
        QTest::newRow("a year, clicked: past the bound, nothing") << at59 << "stDTE" << 60 << click << 2 << up << 0;
    }
    void stepsCarryOver()
    {
        QFETCH(QTime, from);
        QFETCH(QString, name);
        QFETCH(int, setTo);
        QFETCH(int, focus);
        QFETCH(int, cursorAt);
        QFETCH(int, input);
        QFETCH(int, movedSecs);
        const QDateTime first(QDate(2014, 1, 5), from);
        Caller c;
        // Two hours of packets at four per second, starting at the row's first second.
        putGenericSlot(c.generic, 0, makeGenericSlot(2 * 3600 * 4, ticksFromDateTime(first)));
        auto d = c.open(ConvertMode::RawToEdf);
        auto *edit = get<QDateTimeEdit>(*d, qPrintable(name));
        if (setTo >= 0)
            edit->setDateTime(first.addSecs(setTo));
        // Focus is given before the window shows, so the window's first focus lands on this edit.
        if (Focus(focus) == Focus::First)
            edit->setFocus();
        d->show();
        // Key and wheel input and focus checks need the window to be active, not only shown.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        const QDateTime before = edit->dateTime();
        switch (Focus(focus)) {
        case Focus::None:
        case Focus::First:
            break;
        case Focus::Click:
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
            edit->findChild<QLineEdit *>()->setCursorPosition(cursorAt);
            break;
        case Focus::Tab:
            QVERIFY(tabInto(edit));
            break;
        case Focus::Backtab:
            // Shift+Tab from the end's seconds goes to its minutes: the focus's own way.
            edit->setFocus(Qt::BacktabFocusReason);
            break;
        }
        if (Focus(focus) != Focus::None)
            QVERIFY(edit->hasFocus());
        stepEdit(edit, StepInput(input));
        QCOMPARE(edit->dateTime(), before.addSecs(movedSecs));
        // Whatever the input, the edit must stay within the minimum and maximum it was given.
        QVERIFY(edit->dateTime() >= edit->minimumDateTime() && edit->dateTime() <= edit->maximumDateTime());
        // The range stays a range.
        QVERIFY(get<QDateTimeEdit>(*d, "stDTE")->dateTime() <= get<QDateTimeEdit>(*d, "endDTE")->dateTime());
    }

    void viewThenOk()
    {
        ScriptedPrompt prompt;
        Caller c;
        const qint64 t0 = wholeSecondTicks();
        // The data starts 100 ticks after a whole second, so the range edits open off whole
        // seconds; the checks after viewing show that viewing rounds them.
        putGenericSlot(c.generic, 0, makeGenericSlot(40, t0 + 100));
        c.slotPdn[0] = 3;
        // Two tag files are written; only the first is chosen, and the second is typed in later to
        // show that the field is no longer read.
        writeTagFile(wholeSecond(), "2.000\tfirst\r\n");
        writeTagFile(wholeSecond().addSecs(1), "3.000\tother\r\n");
        auto d = c.open(ConvertMode::RawToEdf);
        const QSize size = d->size();
        get<QCheckBox>(*d, "checkReverse")->setChecked(true);
        prompt.answerFile(tagFileName(wholeSecond()));
        get<QPushButton>(*d, "tagFileBrwsPB")->click();
        QCOMPARE(prompt.files.last().caption, QStringLiteral("Open File"));
        QCOMPARE(prompt.files.last().filter, QStringLiteral("Text File( *.txt ) ;; All Files( *.* )"));
        QCOMPARE(get<QTextEdit>(*d, "tagFileLE")->toPlainText(), tagFileName(wholeSecond()));
        // The viewer runs modally as a child of the dialog; closed at once it changes nothing.
        QObject *viewerParent = nullptr;
        bool tagEditVisible = false;
        QString title;
        whenModalShown([&](QWidget *dialog) {
            auto *viewer = qobject_cast<signalviewer *>(dialog);
            if (!viewer)
                return;
            viewerParent = viewer->parent();
            tagEditVisible = viewer->tagEditVisible();
            title = viewer->windowTitle();
            // Closing the viewer at once leaves its settings untouched, which is why the invert
            // box ends up unchecked.
            viewer->close();
        });
        get<QPushButton>(*d, "viewPB")->click();
        QCOMPARE(viewerParent, d.get());
        QVERIFY(tagEditVisible);
        // The viewer's title is the chosen slot's `slotPdn` value in brackets.
        QCOMPARE(title, QStringLiteral("[3]"));
        // Pending deferred deletes are flushed so the check can confirm that the viewer was
        // deleted, not only hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!d->findChild<signalviewer *>());
        // Minimum and maximum equal to the original size show the dialog stays fixed after the
        // viewer closes.
        QCOMPARE(d->minimumSize(), size);
        QCOMPARE(d->maximumSize(), size);
        // The tags are read and the tag widgets locked; the range shows whole seconds; the
        // invert box follows the viewer's, which was left unchecked.
        for (const char *name : kTagWidgets)
            QVERIFY2(!get<QWidget>(*d, name)->isEnabled(), name);
        QCOMPARE(c.tags.labels.size(), 2);
        QCOMPARE(get<QDateTimeEdit>(*d, "stDTE")->dateTime().time().msec(), 0);
        QCOMPARE(get<QDateTimeEdit>(*d, "endDTE")->dateTime().time().msec(), 0);
        QVERIFY(!get<QCheckBox>(*d, "checkReverse")->isChecked());
        const QVector<qint16> adc = *c.generic.adc[0];
        const QVector<qint64> times = *c.generic.times[0];
        // A tag path entered now has no effect.
        get<QTextEdit>(*d, "tagFileLE")->setPlainText(tagFileName(wholeSecond().addSecs(1)));
        press(*d, QDialogButtonBox::Ok);
        // OK uses the tags already read from the first file; the path typed into the locked field
        // after viewing is ignored.
        QCOMPARE(c.tags.labels, (QVector<QString>{QStringLiteral("first")}));
        // The packets kept, their samples not inverted.
        const qsizetype first = times.indexOf(c.generic.times[0]->first());
        QVERIFY(first >= 0);
        // Samples equal the original slice, not its negation: the invert box, which was checked
        // before viewing, followed the viewer and ended unchecked.
        QCOMPARE(*c.generic.adc[0], adc.mid(first * 64, c.generic.adc[0]->size()));
    }

    void viewOfDerivedSets_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("HRV") << 5;
        QTest::newRow("band power") << 8;
    }
    void viewOfDerivedSets()
    {
        QFETCH(int, mode);
        ScriptedPrompt prompt;
        Caller c;
        putHrvSlot(c.hrv, 4, 32 * 4, wholeSecondTicks());
        // Both sets hold data in slot 4, so whichever set the mode selects, the viewer shows
        // `slotPdn[4]`.
        putBandPowerSlot(c.bandPower, 4, 8 * 4, wholeSecondTicks());
        c.slotPdn[4] = 21;
        auto d = c.open(ConvertMode(mode));
        QString title;
        whenModalShown([&](QWidget *dialog) {
            if (auto *viewer = qobject_cast<signalviewer *>(dialog)) {
                title = viewer->windowTitle();
                // Rejecting the viewer ends its modal loop; the test only records its title.
                viewer->reject();
            }
        });
        get<QPushButton>(*d, "viewPB")->click();
        QCOMPARE(title, QStringLiteral("[21]"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!d->findChild<signalviewer *>());
    }

    void editProfile()
    {
        Caller c;
        auto d = c.open(ConvertMode::RawToEdf);
        bool profile = false;
        // Starts at the options window so the test shows that the profile dialog's parent was
        // actually reset to null.
        QWidget *parent = d.get();
        whenModalShown([&](QWidget *dialog) {
            profile = qobject_cast<ProfileDialog *>(dialog) != nullptr;
            parent = dialog->parentWidget();
            qobject_cast<QDialog *>(dialog)->reject();
        });
        get<QPushButton>(*d, "editProfilePB")->click();
        QVERIFY(profile);
        // The profile dialog opens with no parent widget rather than as a child of the options
        // window.
        QVERIFY(!parent);
    }

private:
    void putSettingsSigma()
    {
        QFile f(QString::fromLatin1(kConfigFileName));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One tab-separated setting line ending in CRLF; init deletes the file before the next
        // test.
        f.write("Sigma\t12.5\r\n");
    }
};

// Creates the application that the widget tests need and runs each private slot as a test, with
// `init` run before every one.
QTEST_MAIN(TestConvertOptionsWindow)
#include "tst_convertoptionswindow.moc"
