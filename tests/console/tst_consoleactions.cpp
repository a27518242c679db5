/*
 * Exercises the console's device actions against an emulated controller port: switching the
 * sensors off for storage and on again, uploading tags with the offer to clear them, and reporting
 * a memory-module upload. Each test builds EmulatedPorts, installs a ScriptedPrompt that records
 * every message box and answers it from a script, and opens the port before calling the action
 * with it. The checks then read the action's return value, the trace of requests the emulator
 * received, the recorded boxes and the emulator's state afterwards. Some rows swap in a responder
 * that refuses or corrupts one answer, a file-size limit, a fixed clock or an upload-dialog
 * factory, and the shared ones are reset after the call.
 */
#include "console/consoleactions.h"
#include "device/devicetime.h"
#include "convert/mmupload.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "mmuploadfixture.h"
#include "workingdirectory.h"
#include "platform/clock.h"
#include "emulatorrequests.h"
#include "filesizelimit.h"
#include "scriptedprompt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestConsoleActions : public QObject {
    Q_OBJECT
private slots:
    void sensorsOffForStorage()
    {
        EmulatedPorts ports;
        ScriptedPrompt prompt;
        QVERIFY(ports.open());
        QElapsedTimer t;
        t.start();
        QCOMPARE(::sensorsOffForStorage(&ports.port), 0);
        // The timer starts just before the call, so this checks that the action itself waits at
        // least the sensor switch time before returning.
        QVERIFY(t.elapsed() >= kSensorSwitchWaitMs);
        // Order matters: 20/22 is sent before 20/20; the trace string lists the requests in the
        // order they arrived.
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("20/22 20/20"));
        QCOMPARE(prompt.texts(), QStringList{"Insert & remove each Sensor for low-power storage"});
        QVERIFY(prompt.messages.at(0).title.isEmpty());
        QCOMPARE(prompt.messages.at(0).buttons, int(Prompt::Ok));
        // Bit 0x04 of status byte 29 must end cleared by the switch-off; sensorsOnAgain checks the
        // same bit set.
        QCOMPARE(quint8(ports->status().at(29)) & 0x04, 0);
    }

    void sensorsOffRefused()
    {
        EmulatedPorts ports;
        // Only the 20/20 request is answered with a non-acknowledgement; the action returns -1 and
        // shows no box, so a refusal ends it before the storage prompt.
        ports->setResponder(answerInstead(0x20, 0x20, notAnAcknowledgement(0x20)));
        ScriptedPrompt prompt;
        QVERIFY(ports.open());
        QCOMPARE(::sensorsOffForStorage(&ports.port), -1);
        QVERIFY(prompt.messages.isEmpty());
    }

    void sensorsOnAgain()
    {
        EmulatedPorts ports;
        // Status byte 29 starts as 0x03, bit 0x04 clear, so the final check proves that sensorsOn
        // set it.
        ports->setStatusByte(29, 0x03);
        ScriptedPrompt prompt;
        QVERIFY(ports.open());
        QElapsedTimer t;
        t.start();
        QCOMPARE(::sensorsOn(&ports.port), 0);
        QVERIFY(t.elapsed() >= kSensorSwitchWaitMs);
        // The switch-on sends 20/23 then 20/21, and unlike the switch-off it shows no box.
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("20/23 20/21"));
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(quint8(ports->status().at(29)) & 0x04, 0x04);
    }

    // The tag upload: the saved box and its question only when a file was written.
    void tagUpload_data()
    {
        // eventsLeft is the emulator's event count after the call; diskFull runs the upload under
        // a file-size limit of zero.
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("chooseDirectory");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("savedBox");
        QTest::addColumn<int>("eventsLeft");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("written, cleared") << 2 << true << int(Prompt::Yes) << 0 << true << 0 << false;
        QTest::newRow("written, kept") << 2 << true << int(Prompt::No) << 0 << true << 2 << false;
        QTest::newRow("no events: nothing written, nothing cleared") << 0 << true << int(Prompt::Yes) << 0 << false << 0
                                                                     << false;
        // A cancel is no failure: the caller goes on with its refresh.
        QTest::newRow("directory cancelled") << 2 << false << int(Prompt::Yes) << 0 << false << 2 << false;
        // Events that were never saved are not offered for clearing; the file that could
        // not be written is told, and the caller goes on with its refresh.
        QTest::newRow("disk full: nothing saved, nothing cleared") << 2 << true << int(Prompt::Yes) << 0 << false << 2
                                                                   << true;
    }
    void tagUpload()
    {
        QFETCH(int, events);
        QFETCH(bool, chooseDirectory);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(bool, savedBox);
        QFETCH(int, eventsLeft);
        QFETCH(bool, diskFull);
        QTemporaryDir dir;
        const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
        // A fixed clock makes the event times and the written file name predictable; it is reset
        // after the call.
        Clock::setNowSource([now] { return now; });
        EmulatedPorts ports;
        QVector<QPair<qint64, quint8>> list;
        for (int i = 0; i < events; ++i)
            list.append({ticksFromDateTime(now) - 4096 * (10 - i), quint8(1 + i % 2)});
        ports->setEvents(list);
        ScriptedPrompt prompt;
        // With no file answer scripted, the directory choice counts as cancelled, as in the
        // "directory cancelled" row.
        if (chooseDirectory)
            prompt.answerFile(dir.path());
        prompt.answerMessage(answer);
        QVERIFY(ports.open());
        int saved = 0;
        {
            // The limit lives only inside this block, so only the upload's writes fail with EFBIG;
            // the checks after it run without a limit.
            std::optional<FileSizeLimit> limit;
            if (diskFull)
                QVERIFY(limit.emplace(0).isSet());
            saved = saveTagsAndOfferClear(&ports.port);
        }
        QCOMPARE(saved, result);
        Clock::setNowSource(nullptr);
        QCOMPARE(ports->eventCount(), eventsLeft);
        // A written file is recognised by the E*_TAG.txt pattern in the chosen directory.
        const bool written = !QDir(dir.path()).entryList({"E*_TAG.txt"}, QDir::Files).isEmpty();
        QCOMPARE(written, savedBox);
        bool shown = false;
        // Only the "TAG file saved" box is checked in detail; its Yes or No answer decides whether
        // the events are cleared.
        for (const auto &m : prompt.messages) {
            if (m.text != QLatin1String("TAG file saved"))
                continue;
            shown = true;
            QCOMPARE(m.title, QStringLiteral("TAG Upload"));
            QCOMPARE(m.informativeText, QStringLiteral("Clear tags for fresh start?"));
            QCOMPARE(m.buttons, int(Prompt::Yes | Prompt::No));
        }
        QCOMPARE(shown, savedBox);
        QCOMPARE(prompt.texts().contains(QStringLiteral("Error reading out Events to file")), diskFull);
        if (diskFull)
            QCOMPARE(prompt.messages.last().informativeText,
                     QDir(dir.path()).filePath(QStringLiteral("E20260304_095950_TAG.txt")) + QStringLiteral(": ")
                         + qt_error_string(EFBIG));
        // The clear request 10/2F comes last only when there were events and all of them are gone
        // afterwards.
        QCOMPARE(requestTrace(ports->requests()).endsWith(QLatin1String("10/2F")), eventsLeft == 0 && events > 0);
    }

    // What the main window tells of each upload result.
    void memoryModuleUpload_data()
    {
        QTest::addColumn<int>("packets");
        QTest::addColumn<bool>("unreadable");  // the second block cannot be read
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("uncreatable");  // the output file cannot be created
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("uploaded") << 40 << false << false << false << 0 << QStringList();
        QTest::newRow("empty module") << 0 << false << false << false << 0
                                      << QStringList{"No packets in memory module"};
        QTest::newRow("read error") << 40 << true << false << false << -1 << QStringList{"Error during packet read"};
        QTest::newRow("dialog cancelled") << 40 << false << true << false << 0 << QStringList();
        // The upload dialog says the file could not be written; no packet was misread.
        QTest::newRow("file cannot be created") << 40 << false << false << true << 0 << QStringList();
    }
    void memoryModuleUpload()
    {
        QFETCH(int, packets);
        QFETCH(bool, unreadable);
        QFETCH(bool, cancel);
        QFETCH(bool, uncreatable);
        QFETCH(int, result);
        QFETCH(QStringList, messages);
        TemporaryWorkingDirectory dir;
        if (uncreatable)
            QVERIFY(QFile::link(QStringLiteral("gone/E.edf"), QStringLiteral("E20120928_090000_9.edf")));
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(packets).stored);
        if (unreadable)
            ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
                if (r.dataCode == 0x2A && r.payload.size() >= 4 && mmRequestAddress(r) == 5)
                    return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
                return std::nullopt;
            });
        // The factory gives the upload a ScriptedUploadUi whose cancel flag scripts the dialog; it
        // is reset after the call.
        MmUploadUi::setFactory([cancel] {
            auto ui = std::make_unique<ScriptedUploadUi>();
            ui->cancel = cancel;
            return ui;
        });
        ScriptedPrompt prompt;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleAndReport(&ports.port), result);
        MmUploadUi::setFactory(nullptr);
        QCOMPARE(prompt.texts(), messages);
        for (const auto &m : std::as_const(prompt.messages))
            QCOMPARE(m.title, QStringLiteral("Memory Module Readout"));
        const bool written = !QDir(dir.path()).entryList({"E*.edf"}, QDir::Files).isEmpty();
        // A file exists only with packets, no cancel and a creatable name; the read-error row
        // still leaves one behind.
        QCOMPARE(written, packets > 0 && !cancel && !uncreatable);
    }
};

QTEST_GUILESS_MAIN(TestConsoleActions)
#include "tst_consoleactions.moc"
