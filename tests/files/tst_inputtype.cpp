/*
 * Checks how detectInputType classifies a file on disk by its bytes. Each data row writes its
 * bytes to a temporary file, runs detection with a LogLines sink, and compares both the returned
 * InputFileType and the log, which must hold exactly one line or none. Most rows start from a
 * generic EDF made by the real writer and overwrite a single header field with withField, so each
 * row differs from an accepted file in one place. Other slots cover blanks around the path, a null
 * log, unreadable paths and a directory.
 */
#include "device/devicetime.h"
#include "edffixtures.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "files/inputtype.h"
#include "platform/progress.h"

#include <QTemporaryDir>
#include <QTest>

// Lets InputFileType serve as a QTest data column and be compared by QTEST.
Q_DECLARE_METATYPE(InputFileType)

namespace {

// Keeps every line it is given, in order, so a test can compare the whole log with an expected
// list.
class LogLines : public LogSink {
public:
    void appendLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};

QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

// Builds the header alone; the record count goes to buildEdfHeader unchanged, and the generic
// header-only row passes -1.
QByteArray header(EdfFileKind kind, int records)
{
    return buildEdfHeader(kind, "X X X X", edfRecordingField(startTime(), 1), startTime(), records);
}

// The file is read back before the function returns; the QFile is destroyed before the
// QTemporaryDir, which then deletes the directory.
QByteArray genericFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("g.edf");
    writeGenericEdfFile(path, makeGenericSlot(64, ticksFromDateTime(startTime())), startTime(), {}, {});
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// All 0xFF apart from the six identity bytes at offset 11. The rows expect a file of 513 bytes to
// be Raw and one of exactly 512 bytes to be Error.
QByteArray rawFile(int size)
{
    QByteArray bytes(size, char(0xFF));
    bytes.replace(11, 6, "YRVUCE");
    return bytes;
}

// Takes the bytes by value, so the caller's array stays unchanged; exactly field.size() bytes at
// offset are overwritten.
QByteArray withField(QByteArray bytes, int offset, const QByteArray &field)
{
    return bytes.replace(offset, field.size(), field);
}

} // namespace

class TestInputType : public QObject {
    Q_OBJECT
private slots:
    void detect_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<InputFileType>("type");
        QTest::addColumn<QString>("line");  // empty: no line

        const QByteArray generic = genericFile();
        // Header-only files of the derived kinds, padded past 512 bytes by their size anyway.
        const QByteArray bandPower = header(EdfFileKind::BandPower, 0);
        const QByteArray hrv = header(EdfFileKind::Hrv, 0);
        QTest::newRow("raw, 513 bytes") << rawFile(513) << InputFileType::Raw << "Input File is YRV raw data file";
        QTest::newRow("raw, 512 bytes") << rawFile(512) << InputFileType::Error << "";
        QTest::newRow("empty") << QByteArray() << InputFileType::Error << "";
        QTest::newRow("generic") << generic << InputFileType::GenericEdf << "Input File is generic YRV EDF data file";
        QTest::newRow("generic, header only") << header(EdfFileKind::Generic, -1) << InputFileType::GenericEdf
                                              << "Input File is generic YRV EDF data file";
        QTest::newRow("band power") << bandPower << InputFileType::BandPowerEdf
                                    << "Input File is YRV EEG EDF data file";
        QTest::newRow("HRV") << hrv << InputFileType::HrvEdf << "Input File is YRV ECG EDF data file";
        // By the EDF layout with seven signals, the per-signal fields start at 256, and the
        // samples-per-record field starts at 256 + 216 * 7; adding 48 (6 * 8) selects the seventh
        // signal's entry.
        QTest::newRow("generic, 64 annotation samples")
            << withField(generic, 256 + 216 * 7 + 48, "64      ") << InputFileType::GenericEdf
            << "Input File is generic YRV EDF data file";
        // Offset 192 is the EDF reserved field. The rows expect both EDF+D and blanks there to
        // give Unknown.
        QTest::newRow("EDF+D") << withField(generic, 192, "EDF+D") << InputFileType::Unknown << "";
        QTest::newRow("plain EDF") << withField(generic, 192, "     ") << InputFileType::Unknown << "";
        // Offset 244 is the data record duration and offset 252 is the number of signals.
        QTest::newRow("record duration 1") << withField(generic, 244, "1       ") << InputFileType::Unknown << "";
        QTest::newRow("generic table, 6 signals") << withField(generic, 252, "6   ") << InputFileType::Unknown << "";
        QTest::newRow("ADC at 1024") << withField(generic, 256 + 216 * 7, "1024    ") << InputFileType::Unknown << "";
        QTest::newRow("hypnogram") << header(EdfFileKind::Hypnogram, 10) + QByteArray(760, '\0')
                                   << InputFileType::Unknown << "";
        // The start date and start time fields are adjacent, so 16 characters from offset 168
        // replace both.
        QTest::newRow("bad start") << withField(generic, 168, "99.99.9999.99.99") << InputFileType::Unknown << "";
        QTest::newRow("huge signal count") << withField(generic, 252, "9999") << InputFileType::Unknown << "";
        QTest::newRow("text") << QByteArray(2000, 'a') << InputFileType::Unknown << "";
        // With seven signals the header ends at 256 + 256 * 7 = 2048, so cutting at 1500 ends the
        // file inside the signal fields.
        QTest::newRow("header cut short") << generic.left(1500) << InputFileType::Unknown << "";
    }

    void detect()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString path = dir.filePath("input.edf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        LogLines log;
        QTEST(detectInputType(path, &log), "type");
        // An empty line column means no line at all, not a single empty line.
        QCOMPARE(log.lines, line.isEmpty() ? QStringList() : QStringList{line});
        // The file is closed again: it can be removed and replaced.
        QVERIFY(QFile::remove(path));
    }

    void pathWithBlanks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("raw.yrv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(rawFile(600));
        f.close();
        LogLines log;
        // Blanks around the path must not stop detection. A null log is accepted, and the file is
        // still classified.
        QCOMPARE(detectInputType("  " + path + " ", &log), InputFileType::Raw);
        QCOMPARE(detectInputType(path, nullptr), InputFileType::Raw);  // no log: still detected
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("path");
        // The trailing blank is kept in the path, and the expected log line quotes the path
        // exactly as it was passed.
        QTest::newRow("missing") << QStringLiteral("/nonexistent/dir/E1.edf ");
        QTest::newRow("empty path") << QString();
    }

    void unreadable()
    {
        QFETCH(QString, path);
        LogLines log;
        QCOMPARE(detectInputType(path, &log), InputFileType::Error);
        QCOMPARE(log.lines, QStringList{QStringLiteral("Problem with input file \"%1\"").arg(path)});
    }

    void directory()
    {
        QTemporaryDir dir;
        LogLines log;
        // A directory gives Error, like an unreadable file; its log is not checked.
        QCOMPARE(detectInputType(dir.path(), &log), InputFileType::Error);
    }
};

QTEST_GUILESS_MAIN(TestInputType)
#include "tst_inputtype.moc"
