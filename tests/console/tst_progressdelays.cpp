// Each progress dialog waits before it shows: work over sooner than its own delay shows
// no dialog, work that lasts that long shows it. The work is real (the readers and writers
// on small data, the scans and the read-out against the emulated controller), the dialogs
// are the program's; only the steady clock is the test's.
#include "console/configwindow.h"
#include "console/pairing.h"
#include "convert/mmreadout.h"
#include "widgets/progressdialog.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "files/edfwriter.h"
#include "files/rawreader.h"
#include "files/wavfile.h"
#include "platform/clock.h"
#include "rawfixture.h"
#include "scriptedprompt.h"
#include "workingdirectory.h"

#include <QBuffer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

using Work = std::function<void()>;

// The steady clock as the work sees it: the first reading (the dialog being made) is the
// start, every later one `lastsMs` after it.
class WorkLasting {
public:
    explicit WorkLasting(qint64 lastsMs)
    {
        Clock::setSteadySource([this, lastsMs] {
            const qint64 start = 5000000;
            if (!m_started) {
                m_started = true;
                return start;
            }
            return start + lastsMs;
        });
    }
    ~WorkLasting() { Clock::setSteadySource(nullptr); }
    WorkLasting(const WorkLasting &) = delete;
    WorkLasting &operator=(const WorkLasting &) = delete;

private:
    bool m_started = false;
};

// The labels of the progress dialogs shown while it lives, and whether each was modal
// for the whole program.
class ShownDialogs : public QObject {
public:
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }
    QStringList labels;
    QList<bool> applicationModal;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QProgressDialog *>(watched)) {
                labels << dialog->labelText();
                applicationModal << (dialog->windowModality() == Qt::ApplicationModal);
            }
        }
        return false;
    }
};

QVector<qint16> series(qsizetype n)
{
    QVector<qint16> v(n);
    for (qsizetype i = 0; i < n; ++i)
        v[i] = qint16(i % 300);
    return v;
}

void readRaw()
{
    RawFileBuilder file({9});
    for (int i = 0; i < 8; ++i)
        file.add(RawFileBuilder::packet(9, 1024LL * i));
    QByteArray bytes = file.bytes();
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    GenericSignalSet set;
    QCOMPARE(readRawChannels(buffer, 9, set, 0, nullptr), 8);
    freeAllChannelVectors(set);
}

// Two records of a sensor file.
void writeEdf()
{
    const int packets = 64;
    QVector<qint64> times(packets);
    for (int i = 0; i < packets; ++i)
        times[i] = 1024LL * i;
    QByteArray out;
    QBuffer buffer(&out);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QDataStream stream(&buffer);
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    const QVector<qint16> perPacket = series(packets);
    QCOMPARE(writeGenericEdfRecords(stream, series(64 * packets), perPacket, perPacket, perPacket,
                                    series(4 * packets), perPacket, 0, 0, times, &tagTimes, &tagLabels),
             2);
}

BandLevelInputs bandLevels(const QVector<qint16> &levels)
{
    BandLevelInputs in;
    in.fill(&levels);
    return in;
}

void writeBandPowerEdf()
{
    const QVector<qint16> levels = series(16);
    QByteArray out;
    QBuffer buffer(&out);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QDataStream stream(&buffer);
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    QCOMPARE(writeBandPowerEdfRecords(stream, bandLevels(levels), 2, 0, &tagTimes, &tagLabels), 2);
}

// The WAV writers write into a stream of their own.
void writeWav(const std::function<int(QDataStream &)> &writer)
{
    QByteArray out;
    QBuffer buffer(&out);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    QCOMPARE(writer(stream), 0);
    QVERIFY(!out.isEmpty());
}

void pairWithScan()
{
    EmulatedPorts ports;  // no sensor paired: the channels are scanned
    QVERIFY(ports.open());
    QCOMPARE(pairNewSensor(&ports.port), int(PairingResult::Paired));
}

void scanInConfigWindow()
{
    EmulatedPorts ports;
    ScriptedPrompt prompt;
    ConfigWindow w;
    w.findChild<QPushButton *>(QStringLiteral("ucWLMeasurePB"))->click();
    QVERIFY(prompt.messages.isEmpty());
}

void readModule()
{
    EmulatedPorts ports;
    QVector<QByteArray> stored;
    for (int i = 0; i < 12; ++i)
        stored << mmStoredPacket(1024LL * i, 9);
    ports->setMemoryModule(stored);
    TemporaryWorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(ports.open());
    QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 12);
}

void eraseModule()
{
    EmulatedPorts ports;
    QVERIFY(ports.open());
    QCOMPARE(eraseMemoryModule(&ports.port), 0);
}

}

Q_DECLARE_METATYPE(Work)

class TestProgressDelays : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installDialogProgress(); }
    void cleanupTestCase() { Progress::setFactory(nullptr); }

    void dialogWaitsItsDelay_data()
    {
        QTest::addColumn<Work>("work");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("delayMs");
        const auto add = [](const char *name, const Work &work, const char *label, int delayMs) {
            QTest::addRow("%s", name) << work << QString::fromLatin1(label) << delayMs;
        };
        add("raw file read", readRaw, "Reading input file", 2000);
        add("EDF+ sensor file", writeEdf, "Writing EDF file", 3000);
        add("EDF+ band-power file", writeBandPowerEdf, "Writing EEG EDF file", 2000);
        add("ADC WAV file", [] { writeWav([](QDataStream &s) { return writeAdcWav(s, series(4096)); }); },
            "Writing 1st WAV file", 2000);
        add("motion WAV file", [] {
            writeWav([](QDataStream &s) {
                const QVector<qint16> perPacket = series(16);
                return writeMotionWav(s, perPacket, perPacket, perPacket, series(64), perPacket);
            });
        }, "Writing 2nd WAV file", 2000);
        add("band-power WAV file", [] {
            const QVector<qint16> levels = series(16);
            writeWav([&levels](QDataStream &s) { return writeBandPowerWav(s, bandLevels(levels), 16); });
        }, "Writing EEG EDF file", 2000);
        add("pairing scan", pairWithScan, "Measuring ZigBee Channels", 100);
        add("configuration window scan", scanInConfigWindow, "Measuring ZigBee Channels", 100);
        add("memory-module read-out", readModule, "Reading Packets from Memory Module...", 0);
        add("memory-module erase", eraseModule, "Erasing entire memory module...\nTakes about 150 seconds.\nDon't interrupt.\n\nTime elapsed: 0 seconds", 0);
    }
    void dialogWaitsItsDelay()
    {
        QFETCH(Work, work);
        QFETCH(QString, label);
        QFETCH(int, delayMs);
        if (delayMs > 0) {
            // Over a millisecond before the delay: nothing shows.
            ShownDialogs shown;
            {
                WorkLasting lasting(delayMs - 1);
                work();
            }
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(shown.labels, QStringList());
        }
        // Lasting the delay: the dialog shows, modal for the whole program.
        ShownDialogs shown;
        {
            WorkLasting lasting(delayMs);
            work();
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(shown.labels, QStringList{label});
        QCOMPARE(shown.applicationModal, QList<bool>{true});
    }
};

QTEST_MAIN(TestProgressDelays)
#include "tst_progressdelays.moc"
