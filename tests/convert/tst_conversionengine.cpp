/*
 * Tests how ConversionEngine sorts input files and hands them to its eight drivers. They also
 * cover the log lines it writes on success and on error, how it asks before overwriting outputs,
 * the message boxes of the default host, the "Conversion Finished" line, the trimmed input path,
 * and the options dialog answered by a scripted host. Input files are written into a temporary
 * directory that is created once for the whole test case. ProbeEngine replaces every driver with a
 * recorder, and DriverSide makes the engine's protected helpers public. The Clock's now source is
 * cleared after each test, so a fake clock never carries over into the next test.
 */
#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "platform/clock.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "signalsetfixtures.h"
#include "workingdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <cmath>
#include <functional>

namespace {

// The milliseconds are zero, so the EDF header start and every tick value derived from this moment
// fall on a whole second.
QDateTime wholeSecond()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

// Input files of every kind the converter tells apart.
QByteArray inputBytes(const QString &kind)
{
    // Builds a header of the given kind with fixed patient and recording fields and this moment as
    // its start. All four EDF kinds share this header and differ only in the kind passed in.
    auto header = [](EdfFileKind k) {
        return buildEdfHeader(k, QStringLiteral("X X X X"), edfRecordingField(wholeSecond(), 1), wholeSecond(), 0);
    };
    // Both raw variants are 0xFF bytes with the same six-byte marker at offset 11. The dispatch
    // tests expect the 513-byte file to be detected as raw and the 512-byte one to be reported as
    // a problem, so the length matters as much as the marker.
    if (kind == QLatin1String("raw") || kind == QLatin1String("raw512")) {
        QByteArray bytes(kind == QLatin1String("raw") ? 513 : 512, char(0xFF));
        return bytes.replace(11, 6, "YRVUCE");
    }
    if (kind == QLatin1String("generic"))
        return header(EdfFileKind::Generic);
    if (kind == QLatin1String("bandpower"))
        return header(EdfFileKind::BandPower);
    if (kind == QLatin1String("hrv"))
        return header(EdfFileKind::Hrv);
    // Any other kind gives 600 bytes of 'a', which dispatch expects to be logged as "Unrecognized
    // input file type" with no driver run.
    return QByteArray(600, 'a');  // text
}

// An engine whose drivers only say that they ran, and what the host had seen by then.
class ProbeEngine : public ConversionEngine {
public:
    // Keeps the host by its scripted type so that ran() can read its event counter and log, which
    // the base class's host() does not expose.
    explicit ProbeEngine(ScriptedConversionHost *host) : ConversionEngine(host), m_host(host) {}
    QStringList called;
    // Stays -1 while no driver has run, which tells a snapshot apart from a real count of zero.
    int eventsBeforeDriver = -1;
    QStringList logBeforeDriver;

    bool convertEdfToEdf() override { return ran("convertEdfToEdf"); }
    bool convertEdfToWav() override { return ran("convertEdfToWav"); }
    bool convertBandPowerEdfToEdf() override { return ran("convertBandPowerEdfToEdf"); }
    bool convertBandPowerEdfToWav() override { return ran("convertBandPowerEdfToWav"); }
    bool convertHrvEdfToEdf() override { return ran("convertHrvEdfToEdf"); }
    bool convertHrvEdfToWav() override { return ran("convertHrvEdfToWav"); }
    bool convertRawToEdf() override { return ran("convertRawToEdf"); }
    bool convertRawToWav() override { return ran("convertRawToWav"); }

private:
    // Records the driver's name and copies the host's event count and log as they are at the
    // moment the driver is entered. It returns true so the engine treats the conversion as a
    // success.
    bool ran(const char *name)
    {
        called.append(QString::fromLatin1(name));
        eventsBeforeDriver = m_host->eventsProcessed;
        logBeforeDriver = m_host->log;
        return true;
    }
    ScriptedConversionHost *m_host;
};

// The drivers' helpers, opened up.
class DriverSide : public ConversionEngine {
public:
    using ConversionEngine::ConversionEngine;
    using ConversionEngine::conversionFinishedLine;
    using ConversionEngine::overwriteAllowed;
    using ConversionEngine::trimmedInputPath;

    // What a driver does with the options dialog.
    bool askOptions(ConvertOptions *options, GenericSignalSet *set, ConvertMode mode = ConvertMode::RawToEdf)
    {
        // Binds the options to this engine's own alphaHz and sigmaHz and to the set for the given
        // mode, then returns whatever the host's runOptions answers. This is how an accepted
        // dialog writes new centres into the engine.
        return host().runOptions(options->bind(mode, &alphaHz, &sigmaHz, set));
    }
};

// A host that answers only what every host must; the boxes are the base class's.
class PlainHost : public ConversionHost {
public:
    // The host logs nothing, reports an empty input path and refuses every options request.
    // confirmOverwrite and showFileCrashed are inherited, so the box tests see the base class's
    // Prompt requests.
    void appendLine(const QString &) override {}
    QString inputPath() const override { return QString(); }
    bool runOptions(const ConvertOptionsBinding &) override { return false; }
};

}

class TestConversionEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

    // Truncates the file so that calling it twice for the same kind rewrites it. On an open
    // failure it returns an empty path, which the engine would treat as a bad input.
    QString writeInput(const QString &kind)
    {
        const QString path = m_dir->filePath(kind + QStringLiteral(".in"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(inputBytes(kind));
        return path;
    }

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    void cleanupTestCase() { m_dir.reset(); }
    // Runs after every test function, so the fake now source installed by finishedLine never
    // reaches the tests after it.
    void cleanup() { Clock::setNowSource(nullptr); }

    // The output column is the number passed to dispatchConversion: 0 picks EDF+, 1 picks WAV, and
    // 2 is not a valid output type.
    void dispatch_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("output");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("driver");
        const QString raw = QStringLiteral("Input File is YRV raw data file");
        const QString generic = QStringLiteral("Input File is generic YRV EDF data file");
        const QString band = QStringLiteral("Input File is YRV EEG EDF data file");
        const QString hrv = QStringLiteral("Input File is YRV ECG EDF data file");
        QTest::newRow("raw, EDF+") << "raw" << 0 << QStringList{raw, "Converting YRV to EDF+... "}
                                   << "convertRawToEdf";
        QTest::newRow("raw, WAV") << "raw" << 1 << QStringList{raw, "Converting YRV to WAV... "} << "convertRawToWav";
        QTest::newRow("generic, EDF+") << "generic" << 0 << QStringList{generic, "Converting EDF+ to EDF+... "}
                                       << "convertEdfToEdf";
        QTest::newRow("generic, WAV") << "generic" << 1 << QStringList{generic, "Converting EDF+ to WAV... "}
                                      << "convertEdfToWav";
        QTest::newRow("band power, EDF+") << "bandpower" << 0
                                          << QStringList{band, "Converting EEG EDF+ to EEG EDF+... "}
                                          << "convertBandPowerEdfToEdf";
        QTest::newRow("band power, WAV") << "bandpower" << 1
                                         << QStringList{band, "Converting EEG EDF+ to EEG WAV... "}
                                         << "convertBandPowerEdfToWav";
        QTest::newRow("HRV, EDF+") << "hrv" << 0 << QStringList{hrv, "Converting ECG EDF+ to ECG EDF+... "}
                                   << "convertHrvEdfToEdf";
        QTest::newRow("HRV, WAV") << "hrv" << 1 << QStringList{hrv, "Converting ECG EDF+ to ECG WAV... "}
                                  << "convertHrvEdfToWav";
        // An unknown output type still logs the detection line, but no "Converting" line follows
        // and no driver runs.
        QTest::newRow("no such output type") << "raw" << 2 << QStringList{raw} << "";
        QTest::newRow("text") << "text" << 0 << QStringList{"Unrecognized input file type"} << "";
    }
    void dispatch()
    {
        QFETCH(QString, kind);
        QFETCH(int, output);
        QFETCH(QStringList, lines);
        QFETCH(QString, driver);
        ScriptedConversionHost host;
        host.input = writeInput(kind);
        ProbeEngine engine(&host);
        engine.dispatchConversion(output);
        QCOMPARE(host.log, lines);
        // A row with an empty driver name expects that no driver was called at all, not a call
        // with an empty name.
        QCOMPARE(engine.called, driver.isEmpty() ? QStringList() : QStringList{driver});
        if (!driver.isEmpty()) {
            // The "Converting" line is out and drawn before the driver starts.
            QCOMPARE(engine.logBeforeDriver, lines);
            // Exactly one host event pass has happened before the driver starts, which the host
            // counts as the log being drawn once.
            QCOMPARE(engine.eventsBeforeDriver, 1);
        }
    }

    void dispatchErrors_data()
    {
        QTest::addColumn<QString>("input");  // "<raw512>": a raw file of 512 bytes
        QTest::addColumn<QStringList>("lines");
        // An input that cannot be opened gives two lines: the first quotes the path as typed, the
        // second does not. Padding blanks appear unchanged in both lines.
        QTest::newRow("empty input line") << "" << QStringList{"Problem with input file \"\"", "Problem with input file "};
        const QString missing = QStringLiteral(" /nonexistent/in.yrv ");
        QTest::newRow("missing, typed with blanks")
            << missing << QStringList{"Problem with input file \" /nonexistent/in.yrv \"",
                                      "Problem with input file  /nonexistent/in.yrv "};
        QTest::newRow("512 bytes") << "<raw512>" << QStringList{"Problem with input file <raw512>"};
    }
    void dispatchErrors()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, lines);
        ScriptedConversionHost host;
        host.input = input;
        // The short raw file's path is only known after it is written, so the expected error line
        // is built here instead of in the data table.
        if (input == QLatin1String("<raw512>")) {
            host.input = writeInput(QStringLiteral("raw512"));
            lines = QStringList{QStringLiteral("Problem with input file ") + host.input};
        }
        // ignoreMessage also fails the test if the warning is not printed, so this row requires
        // the engine to really try to open the empty name.
        if (input.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "QFSFileEngine::open: No file name specified");
        ProbeEngine engine(&host);
        engine.dispatchConversion(0);
        QCOMPARE(host.log, lines);
        QVERIFY(engine.called.isEmpty());
        // An error is logged without a host event pass, unlike the pass that happens before a
        // driver starts.
        QCOMPARE(host.eventsProcessed, 0);
    }

    // As the analyses use it: no host, nothing shown, the centres 11.5 and 9 Hz.
    void engineObject()
    {
        // With no host the engine still detects input types, while convertRawToEdf returns false.
        ConversionEngine engine;
        QCOMPARE(engine.sigmaHz, 11.5f);
        QCOMPARE(engine.alphaHz, 9.0f);
        QCOMPARE(engine.detectInputType(writeInput(QStringLiteral("generic"))), InputFileType::GenericEdf);
        QCOMPARE(engine.detectInputType(QStringLiteral("/nonexistent")), InputFileType::Error);
        QVERIFY(!engine.convertRawToEdf());

        QVector<qint16> adc;
        // Four seconds of a 256-per-second signal: a 9 Hz tone of amplitude 3000 plus a 12 Hz tone
        // of amplitude 2000. Their sum stays within qint16.
        for (int i = 0; i < 256 * 4; ++i)
            adc.append(qint16(3000 * std::sin(2 * M_PI * 9.0 * i / 256.0) + 2000 * std::sin(2 * M_PI * 12.0 * i / 256.0)));
        // Creates one output vector per band, points BandLevelOutputs at them, runs the
        // computation and returns the filled vectors by value, so two runs can be compared.
        auto levels = [&](const std::function<void(const BandLevelOutputs &)> &compute) {
            std::array<QVector<qint16>, PowerBandCount> out;
            BandLevelOutputs o;
            for (int b = 0; b < PowerBandCount; ++b)
                o[size_t(b)] = &out[size_t(b)];
            compute(o);
            return out;
        };
        const auto byEngine = levels([&](const BandLevelOutputs &o) { engine.computeBandPowers(adc, o); });
        // The member function must give the same result as the free function called with sigma
        // 11.5 and alpha 9, in that argument order.
        QCOMPARE(byEngine, levels([&](const BandLevelOutputs &o) { ::computeBandPowers(adc, o, 11.5f, 9.0f); }));
        engine.alphaHz = 12.0f;
        const auto moved = levels([&](const BandLevelOutputs &o) { engine.computeBandPowers(adc, o); });
        QCOMPARE(moved, levels([&](const BandLevelOutputs &o) { ::computeBandPowers(adc, o, 11.5f, 12.0f); }));
        // Moving the alpha centre from 9 Hz onto the 12 Hz tone must change the alpha band, so the
        // engine really reads its alphaHz field instead of a constant.
        QVERIFY(moved[size_t(PowerBand::Alpha)] != byEngine[size_t(PowerBand::Alpha)]);
    }

    void overwriteQuestion()
    {
        ScriptedConversionHost host;
        DriverSide engine(&host);
        const QString a = m_dir->filePath(QStringLiteral("E_1.wav"));
        const QString b = m_dir->filePath(QStringLiteral("E_2.wav"));
        QFile::remove(a);
        QFile::remove(b);
        // When neither output exists, the overwrite check allows the write without asking
        // anything.
        QVERIFY(engine.overwriteAllowed({a, b}));
        QVERIFY(host.overwriteQuestions.isEmpty());
        QFile f(b);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        host.overwriteAnswers = {false, true};
        // The host's scripted answers are used in order: the first call is refused and the second
        // is allowed.
        QVERIFY(!engine.overwriteAllowed({a, b}));
        QVERIFY(engine.overwriteAllowed({a, b}));
        // Each question lists only the output that already exists; the missing one is left out.
        QCOMPARE(host.overwriteQuestions, (QList<QStringList>{{b}, {b}}));
        // host.input is empty here, so no output is taken to be the input file.
        QCOMPARE(host.overwriteReplacesInput, (QList<bool>{false, false}));
    }

    // An output that is the input file itself, by its own name, another spelling of it or a
    // link to it: the question says so. Another file beside it does not.
    void overwriteQuestionNamesTheInput()
    {
        ScriptedConversionHost host;
        DriverSide engine(&host);
        const QString input = writeInput(QStringLiteral("generic"));
        const QString other = writeInput(QStringLiteral("hrv"));
        const QString link = m_dir->filePath(QStringLiteral("link.edf"));
        QFile::remove(link);
        QVERIFY(QFile::link(input, link));
        // The blanks around the input path check that the comparison with the host's input ignores
        // them.
        host.input = QStringLiteral(" ") + input + QStringLiteral(" ");
        // The "/./" spelling names the same file by another path, so it must be matched as the
        // same file and not as a different string.
        const QString respelled = m_dir->path() + QStringLiteral("/./") + QFileInfo(input).fileName();
        for (const QString &path : {input, respelled, link, other})
            QVERIFY(engine.overwriteAllowed({m_dir->filePath(QStringLiteral("absent")), path}));
        // The flag is true for the input path, its respelling and the link to it, and false for
        // the other file in the same directory.
        QCOMPARE(host.overwriteReplacesInput, (QList<bool>{true, true, true, false}));
        QCOMPARE(host.overwriteQuestions.last(), QStringList{other});
    }

    void boxesOfTheDefaultHost()
    {
        ScriptedPrompt prompt;
        PlainHost host;
        prompt.answerMessage(Prompt::Cancel);
        // ScriptedPrompt takes the place of the real message boxes. It records each request and
        // replies with the answer queued before it.
        QVERIFY(!host.confirmOverwrite({QStringLiteral("x")}));
        prompt.answerMessage(Prompt::Ok);
        QVERIFY(host.confirmOverwrite({QStringLiteral("x")}));
        host.showFileCrashed();
        prompt.answerMessage(Prompt::Ok);
        QVERIFY(host.confirmOverwrite({QStringLiteral("x")}, true));
        // Four requests were made: the Cancel question, the OK question, the crash notice and the
        // question about overwriting the input.
        QCOMPARE(prompt.messages.size(), 4);
        const Prompt::MessageRequest &q = prompt.messages[0];
        QCOMPARE(q.title, QStringLiteral("Out File Exists"));
        QCOMPARE(q.text, QStringLiteral("Out file already exists in selected directory."));
        QCOMPARE(q.informativeText, QStringLiteral("Do you want to overwrite?"));
        QCOMPARE(q.buttons, int(Prompt::Ok | Prompt::Cancel));
        // The box has no parent widget, since a plain host has none to give it.
        QVERIFY(!q.parent);
        const Prompt::MessageRequest &crashed = prompt.messages[2];
        QCOMPARE(crashed.title, QString());
        QCOMPARE(crashed.text, QStringLiteral("your file has crashed"));
        QCOMPARE(crashed.buttons, int(Prompt::Ok));
        // Over the input file itself: the same box, its question says what it replaces.
        const Prompt::MessageRequest &overInput = prompt.messages[3];
        QCOMPARE(overInput.title, q.title);
        QCOMPARE(overInput.text, q.text);
        QCOMPARE(overInput.informativeText,
                 QStringLiteral("It is the input file of this conversion (its data have been read). "
                                "Do you want to overwrite?"));
        QCOMPARE(overInput.buttons, q.buttons);
    }

    void finishedLine_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("line");
        // The elapsed time is cut down to whole seconds, so 900 ms shows as 0 and 1999 ms as 1.
        QTest::newRow("0.9 s") << 900 << ">> Conversion Finished in 0 seconds";
        QTest::newRow("1.999 s") << 1999 << ">> Conversion Finished in 1 seconds";
        QTest::newRow("61 s") << 61000 << ">> Conversion Finished in 61 seconds";
    }
    void finishedLine()
    {
        QFETCH(int, elapsedMs);
        QFETCH(QString, line);
        const QDateTime start = wholeSecond();
        // The lambda captures start and elapsedMs by reference. Both live until the end of this
        // function, and cleanup removes the lambda before they are destroyed.
        Clock::setNowSource([&] { return start.addMSecs(elapsedMs); });
        ScriptedConversionHost host;
        DriverSide engine(&host);
        QCOMPARE(engine.conversionFinishedLine(start), line);
    }

    void inputPathTrimmedForOpening()
    {
        ScriptedConversionHost host;
        host.input = QStringLiteral("  /data/E1.yrv \t");
        DriverSide engine(&host);
        QCOMPARE(engine.trimmedInputPath(), QStringLiteral("/data/E1.yrv"));
        // Only the engine's helper trims the path; the host's inputPath still returns the raw
        // string with its spaces and tab.
        QCOMPARE(engine.host().inputPath(), host.input);
    }

    // The scripted host answers a driver's options request as the dialog would.
    void scriptedOptions()
    {
        const qint64 t0 = ticksFromDateTime(wholeSecond());
        ScriptedConversionHost host;
        DriverSide engine(&host);
        GenericSignalSet set;
        // Slot 2 gets 40 packets starting at t0. Its PDN of 6 is what the viewer list shows as its
        // one entry.
        putGenericSlot(set, 2, makeGenericSlot(40, t0));
        ConvertOptions options;
        options.slotPdn[2] = 6;

        // The first answer edits the alpha text and then cancels. The second changes the data
        // type, the RR flag and alpha, and opens the viewer once to set a range of 2 s to 5 s.
        ScriptedConversionHost::OptionsAnswer cancel;
        cancel.accept = false;
        cancel.edit = [](ConvertOptionsChoices &f) { f.alphaText = QStringLiteral("12"); };
        ScriptedConversionHost::OptionsAnswer ok;
        ok.edit = [](ConvertOptionsChoices &f) {
            f.dataType = DataType::Ecg;
            f.rrFile = true;
            f.alphaText = QStringLiteral("10");
        };
        ok.views = 1;
        ok.viewer = [t0](ConvertOptionsModel &m) {  // Set Start at 2 s, Set End at 5 s
            m.startTicks = t0 + 2 * 4096;
            m.endTicks = t0 + 5 * 4096;
            return true;  // and the viewer's Invert box left checked
        };
        host.optionsAnswers = {cancel, ok};
        // The ADC samples are copied before any dialog runs, so the inverted samples can be
        // checked against them afterwards.
        const QVector<qint16> adc = *set.adc[2];

        QVERIFY(!engine.askOptions(&options, &set));
        QCOMPARE(engine.alphaHz, 9.0f);  // Cancel: nothing of the fields written
        // A cancelled dialog does not trim the range, so all 40 packets remain.
        QCOMPARE(set.packetCount(2), 40);
        QVERIFY(engine.askOptions(&options, &set, ConvertMode::RawToWav));
        QCOMPARE(options.dataType, DataType::Ecg);
        QCOMPARE(options.rrFile, true);
        QCOMPARE(engine.alphaHz, 10.0f);
        // At 4096 ticks per second and 1024 per packet, 2 s is packet 8. With 64 samples per
        // packet its first sample is at index 2*4*64 = 512, and it comes back negated because the
        // viewer left inversion on.
        QCOMPARE(set.times[2]->first(), t0 + 2 * 4096);
        QCOMPARE(set.times[2]->last(), t0 + 5 * 4096);
        QCOMPARE(set.adc[2]->first(), qint16(-adc[2 * 4 * 64]));

        QCOMPARE(host.optionsShown.size(), 2);
        const ScriptedConversionHost::OptionsShown &first = host.optionsShown[0];
        QCOMPARE(first.mode, ConvertMode::RawToEdf);
        QCOMPARE(first.kind, OptionsSetKind::Generic);
        QCOMPARE(first.viewerEntries, QStringList{"6"});
        QCOMPARE(first.startTicks, t0);
        // The shown end is the time of the last of the 40 packets: 39 packets of 1024 ticks after
        // t0.
        QCOMPARE(first.endTicks, t0 + 39 * 1024);
        // The default 9 Hz centre is shown as "9", with no decimal part.
        QCOMPARE(first.fields.alphaText, QStringLiteral("9"));
        // Tag widgets are shown for raw to EDF+ and hidden for raw to WAV.
        QVERIFY(first.visibility.tagWidgets);
        QCOMPARE(host.optionsShown[1].mode, ConvertMode::RawToWav);
        QVERIFY(!host.optionsShown[1].visibility.tagWidgets);

        // The centre chosen stays for the next conversion of the same engine.
        QVERIFY(engine.askOptions(&options, &set));
        // The third dialog reads the engine's alphaHz again through the binding, so it shows the
        // 10 accepted last time.
        QCOMPARE(host.optionsShown[2].fields.alphaText, QStringLiteral("10"));
    }

    // What the range's gap filling could not fill is said in the converter's log.
    void gapsLeftUnfilledAreLogged()
    {
        ScriptedConversionHost host;
        DriverSide engine(&host);
        GenericSignalSet set;
        GenericSlotData d = makeGenericSlot(3, 0);
        // The second and third packets are two days apart, which the range's gap filling leaves at
        // least partly unfilled.
        d.times[2] = d.times[1] + qint64(2) * 24 * 3600 * 4096;  // two days later
        putGenericSlot(set, 0, d);
        ConvertOptions options;
        options.slotPdn[0] = 1;
        QVERIFY(engine.askOptions(&options, &set));
        QCOMPARE(host.log.size(), 1);
        // The report is a single log line, and it names slot 0 as "A".
        QVERIFY2(host.log[0].startsWith(QLatin1String("Slot A: ")), qPrintable(host.log[0]));
        QVERIFY2(host.log[0].endsWith(QLatin1String(" s of gaps left unfilled")), qPrintable(host.log[0]));
    }
};

QTEST_GUILESS_MAIN(TestConversionEngine)
#include "tst_conversionengine.moc"
