/*
 * Tests the EDF+ header writer and reader: the byte layout of the fixed 256-byte block and of each
 * kind's signal table, how patient and recording identification text is normalised, how start
 * dates are encoded and read back, which malformed or cut-short headers are refused, and how a
 * number is taken from the recording field's last word. Most tests build a header in memory
 * through headerOf, change bytes at fixed offsets, then parse them with readHeaderFrom, so no file
 * is involved. profilePatientField is the exception: it writes a settings file into a temporary
 * directory. The shared state is Clock's now source, which cleanup clears after every test, and
 * the TZ variable, which TimeZoneScope swaps only for the length of one utcOffset row.
 */
#include "files/edffields.h"
#include "files/edfheader.h"
#include "platform/clock.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

// Registers EdfFileKind with Qt's meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(EdfFileKind)

namespace {

// Joins `times` copies of field. The tests use it for signal-table columns where every signal has
// the same 8-byte entry; for example, repeat("64      ", 10) gives 80 bytes. A count of zero or
// less gives an empty array.
QByteArray repeat(const char *field, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out.append(field);
    return out;
}

// Pads text on the right with blanks up to width, the way every fixed-width header field is
// stored, so expected values can be written without their trailing blanks.
QByteArray padded(const QByteArray &text, int width)
{
    return text + QByteArray(width - text.size(), ' ');
}

// Writes one header of the given kind into a fresh write-only QBuffer and returns the bytes. The
// status from writeEdfHeader is dropped, so a start the writer refuses gives whatever reached the
// buffer, which startsBefore1985AreRefused shows is nothing.
QByteArray headerOf(EdfFileKind kind, const QString &patient, const QString &recording,
                    const QDateTime &start, int count)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    // Same byte order as readHeaderFrom, so writing and reading go through identically set up
    // streams.
    stream.setByteOrder(QDataStream::LittleEndian);
    writeEdfHeader(stream, kind, patient, recording, start, count);
    return buffer.data();
}

// Builds a QDateTime with no explicit zone, so Qt treats it as local time in whatever zone the
// test process runs under, whatever the helper's name says.
QDateTime berlin(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Parses bytes with readEdfHeader and returns its status, which the tests show is 0 for an
// accepted header and -1 for a refused one. When position is given, it receives the buffer offset
// after the read, so a test can check that exactly the header was consumed and the record bytes
// after it were left alone.
int readHeaderFrom(const QByteArray &bytes, EdfHeader *header, qint64 *position = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    const int result = readEdfHeader(stream, header);
    if (position)
        *position = buffer.pos();
    return result;
}

// Scoped guard around the TZ environment variable. The constructor saves the old value, sets the
// new one and calls tzset so C library local-time conversions see the change at once. The
// destructor puts the saved value back and calls tzset again, so the next row or test is back in
// the old zone.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray &tz) : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TimeZoneScope()
    {
        qputenv("TZ", m_old);
        tzset();
    }

private:
    // TZ value saved at construction and restored by the destructor.
    QByteArray m_old;
};

} // namespace

// Qt Test class: each private slot is a test function, and a slot named with a _data suffix
// supplies the rows that the slot of the same name without it fetches.
class TestEdfHeader : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. It removes the fixed now source that recordingField
    // installs, so later tests see the real clock even if a comparison there failed and returned
    // early.
    void cleanup() { Clock::setNowSource(nullptr); }

    // Expected signal-table columns for each file kind. Each column is ns fixed-width entries
    // joined with no separator, 16 bytes per label and 8 per other entry; for example, the
    // hypnogram row has 2 signals, so its labels are 32 bytes and each numeric column is 16.
    void signalTableBytes_data()
    {
        QTest::addColumn<EdfFileKind>("kind");
        QTest::addColumn<int>("ns");
        QTest::addColumn<QByteArray>("labels");
        QTest::addColumn<QByteArray>("units");
        QTest::addColumn<QByteArray>("physicalMin");
        QTest::addColumn<QByteArray>("physicalMax");
        QTest::addColumn<QByteArray>("digitalMin");
        QTest::addColumn<QByteArray>("digitalMax");
        QTest::addColumn<QByteArray>("samples");

        // Seven signals, so every 8-byte column is 56 bytes. The first physical maximum fills its
        // 8 bytes with no blank, so "1279.961" is followed straight away by the next entry, "2".
        QTest::newRow("generic") << EdfFileKind::Generic << 7
            << QByteArray("ADC             Accel. X-axis   Accel. Y-axis   Accel. Z-axis   "
                          "Temperature     Activity        EDF Annotations ")
            << QByteArray("uV      g       g       g       degreeC dB              ")
            << QByteArray("-1280   -2      -2      -2      -47     -50     -1      ")
            << QByteArray("1279.9612       2       2       241     50      1       ")
            << QByteArray("-32768  -32768  -32768  -32768  0       -32768  -32768  ")
            << QByteArray("32767   32767   32767   32767   4080    32767   32767   ")
            << QByteArray("2048    32      32      128     32      32      30      ");
        // Here the second physical maximum also fills all 8 bytes: the column splits as "3276.7
        // ", "1279.961", "327.67  ", and so on.
        QTest::newRow("hrv") << EdfFileKind::Hrv << 6
            << QByteArray("RR              RPeak           SDNN            HFpower         "
                          "LHRatio         EDF Annotations ")
            << QByteArray("mS      uV      mS      Log     Log             ")
            << QByteArray("0       -1280   0       -4      -2      -1      ")
            << QByteArray("3276.7  1279.961327.67  4       2       1       ")
            << QByteArray("0       -32768  0       -32768  -32768  -32768  ")
            << QByteArray("32767   32767   32767   32767   32767   32767   ")
            << QByteArray("256     256     256     256     256     30      ");
        // Eleven signals: ten with unit "db" and 64 samples, then the annotation signal with a
        // blank unit and 30 samples. In every row, the last label is the annotation signal with 30
        // samples.
        QTest::newRow("band power") << EdfFileKind::BandPower << 11
            << QByteArray("M2              M1              G2              G1              "
                          "UP              Beta            Sigma           Alpha           "
                          "Theta           Delta           EDF Annotations ")
            << repeat("db      ", 10) + QByteArray(8, ' ')
            << repeat("-100    ", 11) << repeat("100     ", 11)
            << repeat("-32768  ", 11) << repeat("32767   ", 11)
            << repeat("64      ", 10) + "30      ";
        QTest::newRow("hypnogram") << EdfFileKind::Hypnogram << 2
            << QByteArray("Hypnogram       EDF Annotations ")
            << QByteArray("state           ") << QByteArray("-1      -100    ")
            << QByteArray("32767   100     ") << QByteArray("-1      -32768  ")
            << QByteArray("32767   32767   ") << QByteArray("8       30      ");
        // Same shape and values as the hypnogram row, except for the first label.
        QTest::newRow("meditation") << EdfFileKind::Meditation << 2
            << QByteArray("Meditation      EDF Annotations ")
            << QByteArray("state           ") << QByteArray("-1      -100    ")
            << QByteArray("32767   100     ") << QByteArray("-1      -32768  ")
            << QByteArray("32767   32767   ") << QByteArray("8       30      ");
    }

    // Writes one header per kind with 123 records and checks every field at its fixed offset. The
    // total size is 256 + 256 * ns; for example, 7 signals give 2048 bytes, which edfHeaderBytes
    // must also report.
    void signalTableBytes()
    {
        QFETCH(EdfFileKind, kind);
        QFETCH(int, ns);
        const QByteArray h = headerOf(kind, QStringLiteral("X X X X"),
                                      QStringLiteral("Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042"),
                                      berlin(2014, 1, 5, 12, 30, 45), 123);
        QCOMPARE(h.size(), 256 + 256 * ns);
        QCOMPARE(edfHeaderBytes(kind), 256 + 256 * ns);

        QCOMPARE(h.mid(0, 8), QByteArray("0       "));
        QCOMPARE(h.mid(8, 80), padded("X X X X", 80));
        QCOMPARE(h.mid(88, 80), padded("Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042", 80));
        // The start field is dd.mm.yy directly followed by hh.mm.ss, with two-digit year 14,
        // filling 16 bytes.
        QCOMPARE(h.mid(168, 16), QByteArray("05.01.1412.30.45"));
        QCOMPARE(h.mid(184, 8), padded(QByteArray::number(256 + 256 * ns), 8));
        // The reserved field carries "EDF+C", which marks a continuous recording.
        QCOMPARE(h.mid(192, 44), padded("EDF+C", 44));
        QCOMPARE(h.mid(236, 8), QByteArray("123     "));
        // Each data record lasts 8 seconds.
        QCOMPARE(h.mid(244, 8), QByteArray("8       "));
        QCOMPARE(h.mid(252, 4), padded(QByteArray::number(ns), 4));

        // The lambda reads the signal table column by column: each call takes width * ns bytes at
        // the cursor and moves the cursor on. The calls must therefore follow the table's column
        // order: labels, transducers, units, physical and digital limits, prefiltering, samples
        // and reserved.
        int at = 256;
        auto field = [&](int width) {
            const QByteArray f = h.mid(at, width * ns);
            at += width * ns;
            return f;
        };
        QTEST(field(16), "labels");
        // Every transducer entry is blank.
        QCOMPARE(field(80), QByteArray(80 * ns, ' '));
        QTEST(field(8), "units");
        QTEST(field(8), "physicalMin");
        QTEST(field(8), "physicalMax");
        QTEST(field(8), "digitalMin");
        QTEST(field(8), "digitalMax");
        // Every prefiltering entry is blank.
        QCOMPARE(field(80), QByteArray(80 * ns, ' '));
        QTEST(field(8), "samples");
        // The per-signal reserved entries are blank.
        QCOMPARE(field(32), QByteArray(32 * ns, ' '));
        // The cursor ending exactly at the array's end proves that nothing follows the signal
        // table.
        QCOMPARE(at, h.size());
    }

    // The three named writers append to one stream. Their sizes, 2048, 1792 and 3072, are 256 +
    // 256 * ns for 7, 6 and 11 signals, so each header starts at the sum of the sizes before it.
    void namedWritersAndRecordCount()
    {
        const QDateTime start = berlin(2020, 2, 29, 23, 59, 59);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        writeGenericEdfHeader(stream, "p", "r", start, -1);
        writeHrvEdfHeader(stream, "p", "r", start, 0);
        writeBandPowerEdfHeader(stream, "p", "r", start, 99999999);
        const QByteArray all = buffer.data();
        QCOMPARE(all.size(), 2048 + 1792 + 3072);
        // Hour 23.59.59 follows the two-digit year 20 with no separator.
        QCOMPARE(all.mid(168, 16), QByteArray("29.02.2023.59.59"));
        QCOMPARE(all.mid(236, 8), QByteArray("-1      "));
        QCOMPARE(all.mid(2048 + 236, 8), QByteArray("0       "));
        // The record count is written as given: -1, 0 and 99999999, the last of which fills all 8
        // bytes.
        QCOMPARE(all.mid(2048 + 1792 + 236, 8), QByteArray("99999999"));
        QCOMPARE(all.mid(2048 + 252, 4), QByteArray("6   "));
        QCOMPARE(all.mid(2048 + 1792 + 252, 4), QByteArray("11  "));
    }

    // rewriteEdfHeader writes the header again at the start of the stream with record count 3,
    // then must return the stream to where it was, after the 7 record bytes, without changing the
    // size or any byte after the header.
    void recordCountRewrite()
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        QDataStream stream(&buffer);
        const QDateTime start = berlin(2014, 1, 5, 0, 0, 0);
        writeGenericEdfHeader(stream, "X X X X", "", start, -1);
        stream.writeRawData("records", 7);
        QCOMPARE(rewriteEdfHeader(stream, EdfFileKind::Generic, "X X X X", "", start, 3), 0);
        QCOMPARE(buffer.pos(), qint64(2048 + 7));
        QCOMPARE(buffer.data().size(), 2048 + 7);
        QCOMPARE(buffer.data().mid(236, 8), QByteArray("3       "));
        QCOMPARE(buffer.data().right(7), QByteArray("records"));
        // A default-built QDataStream has no device, and rewriting through it reports -1.
        QDataStream detached;
        QCOMPARE(rewriteEdfHeader(detached, EdfFileKind::Generic, "X X X X", "", start, 3), -1);
    }

    // Rows for normalising free patient text into the four EDF+ patient subfields: code, sex,
    // birthdate and name.
    void patientInHeader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("ours") << QStringLiteral("X F 01-FEB-1980 Jane_Doe") << QByteArray("X F 01-FEB-1980 Jane_Doe");
        // Each non-ASCII character becomes a single '_'.
        QTest::newRow("umlaut") << QStringLiteral("X M X J\u00FCrgen") << QByteArray("X M X J_rgen");
        // A character outside the BMP takes two UTF-16 units but still becomes a single '_'.
        QTest::newRow("outside the BMP") << QStringLiteral("X X X A\U0001F600B") << QByteArray("X X X A_B");
        // Text that does not split into EDF+ subfields becomes the name after "X X X ". Every
        // blank or other unprintable character in it turns into '_', so the tab and DEL here give
        // "X_X_X".
        QTest::newRow("control and DEL") << QStringLiteral("X\tX\x7fX") << QByteArray("X X X X_X_X");
        QTest::newRow("not EDF+") << QStringLiteral("Jane Doe") << QByteArray("X X X Jane_Doe");
        QTest::newRow("empty") << QString() << QByteArray("X X X X");
        // Leading, trailing and repeated blanks collapse, so the subfields are still found.
        QTest::newRow("runs of blanks") << QStringLiteral(" X  M X   Jo ") << QByteArray("X M X Jo");
        // The code subfield is kept as given, while a sex or date that the rules refuse becomes X.
        QTest::newRow("invalid sex and date") << QStringLiteral("P1 q 1-1-80 Jo") << QByteArray("P1 X X Jo");
        // Words after the name are kept as further subfields.
        QTest::newRow("further subfields") << QStringLiteral("X F X Jo left handed")
                                           << QByteArray("X F X Jo left handed");
        // The field is capped at 80 bytes: the 6 bytes of "X X X " leave room for 74 of the 100
        // letters.
        QTest::newRow("cut to 80") << QString(100, QLatin1Char('a')) << "X X X " + QByteArray(74, 'a');
    }

    void patientInHeader()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        const QByteArray h = headerOf(EdfFileKind::Generic, text, "", berlin(2014, 1, 5, 0, 0, 0), 1);
        QCOMPARE(h.mid(8, 80), padded(field, 80));
    }

    // Rows for the recording field: whatever date the text carries, the header's start date is
    // written in its place.
    void recordingInHeader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("ours") << QStringLiteral("Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042")
                              << QByteArray("Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042");
        // EDF+ readers refuse a recording date other than the header's.
        QTest::newRow("other date") << QStringLiteral("Startdate 05-JAN-2015 X X eq")
                                    << QByteArray("Startdate 05-JAN-2014 X X eq");
        // An unknown date, X, is filled in too.
        QTest::newRow("unknown date") << QStringLiteral("Startdate X X X X")
                                      << QByteArray("Startdate 05-JAN-2014 X X X");
        // A missing equipment subfield is added as X.
        QTest::newRow("missing subfield") << QStringLiteral("Startdate 05-JAN-2014 X X")
                                          << QByteArray("Startdate 05-JAN-2014 X X X");
        // Text that is not EDF+ becomes the equipment subfield after "Startdate <date> X X": each
        // non-ASCII character and each blank turns into '_', so "résumé two" gives "r_sum__two".
        QTest::newRow("not EDF+") << QStringLiteral("r\u00E9sum\u00E9 two")
                                  << QByteArray("Startdate 05-JAN-2014 X X r_sum__two");
        QTest::newRow("empty") << QString() << QByteArray("Startdate 05-JAN-2014 X X X");
    }

    void recordingInHeader()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        const QByteArray h = headerOf(EdfFileKind::Generic, "X X X X", text, berlin(2014, 1, 5, 0, 0, 0), 1);
        QCOMPARE(h.mid(88, 80), padded(field, 80));
    }

    // Rows for edfPatientField, which composes the patient subfields from separate profile values.
    // The code subfield is always X. Sex is kept only as upper-case M or F. The birthdate is kept
    // only as a real date in two-digit-day, upper-case-month, four-digit-year form. An empty name
    // becomes X, and blanks inside the name become '_'.
    void patientField_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("dob");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::newRow("no profile values") << "" << "" << "" << "X X X X";
        QTest::newRow("full") << "F" << "01-FEB-1980" << "Jane_Doe" << "X F 01-FEB-1980 Jane_Doe";
        QTest::newRow("empty sex") << "" << "01-FEB-1980" << "Jane_Doe" << "X X 01-FEB-1980 Jane_Doe";
        QTest::newRow("male, no name") << "M" << "31-DEC-1999" << "" << "X M 31-DEC-1999 X";
        QTest::newRow("invalid sex") << "Q" << "01-FEB-1980" << "Jo" << "X X 01-FEB-1980 Jo";
        QTest::newRow("lower-case sex") << "f" << "" << "Jo" << "X X X Jo";
        QTest::newRow("dob lower-case month") << "F" << "01-Feb-1980" << "Jo" << "X F X Jo";
        QTest::newRow("dob unknown month") << "F" << "01-FEX-1980" << "Jo" << "X F X Jo";
        QTest::newRow("dob one-digit day") << "F" << "1-FEB-1980" << "Jo" << "X F X Jo";
        QTest::newRow("dob no such day") << "F" << "30-FEB-1980" << "Jo" << "X F X Jo";
        QTest::newRow("dob other form") << "F" << "1980-02-01" << "Jo" << "X F X Jo";
        QTest::newRow("blanks in name") << "M" << "" << " Jane   Doe " << "X M X Jane_Doe";
        // Blanks are space, tab, line feed, vertical tab, form feed and carriage return; a
        // no-break space is none. A date is ASCII digits, and a line feed may end it.
        QTest::newRow("control blanks in name") << "M" << "" << "Jane\t\v\f\r\nDoe" << "X M X Jane_Doe";
        QTest::newRow("no-break space in name") << "M" << "" << "Jane\u00A0Doe" << "X M X Jane\u00A0Doe";
        // An accepted birthdate is copied as given, so the line feed ends up inside the field.
        QTest::newRow("dob ends in a line feed") << "F" << "01-FEB-1980\n" << "Jo" << "X F 01-FEB-1980\n Jo";
        QTest::newRow("dob ends in a carriage return") << "F" << "01-FEB-1980\r" << "Jo" << "X F X Jo";
        // Digits other than ASCII 0-9 make the date refused.
        QTest::newRow("dob other digits") << "F" << "\u0660\u0661-FEB-1980" << "Jo" << "X F X Jo";
        QTest::newRow("dob led by a blank") << "F" << " 01-FEB-1980" << "Jo" << "X F X Jo";
    }

    void patientField()
    {
        QFETCH(QString, sex);
        QFETCH(QString, dob);
        QFETCH(QString, name);
        QTEST(edfPatientField(sex, dob, name), "field");
    }

    // Changes the current directory to a temporary one so edfProfilePatientField reads its
    // settings file from there. The first call finds no file; the second call finds tab-separated
    // key and value lines ending in CRLF. The old directory is restored before any comparison, so
    // a failing QCOMPARE, which returns at once, cannot leave the process in a directory that
    // QTemporaryDir is about to delete.
    void profilePatientField()
    {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QString without = edfProfilePatientField();
        QFile file(QStringLiteral("yrvc_cfg.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("UserLicenseAccepted\tYes\r\nName\tJane_Doe\r\nDOB\t01-FEB-1980\r\nSex\tQ\r\n");
        file.close();
        // Name and DOB come through, while Sex "Q" is refused and becomes X.
        const QString with = edfProfilePatientField();
        QDir::setCurrent(old);
        QCOMPARE(without, QStringLiteral("X X X X"));
        QCOMPARE(with, QStringLiteral("X X 01-FEB-1980 Jane_Doe"));
    }

    void recordingField()
    {
        // The offset is the one in force at the start, not at the time of writing.
        Clock::setNowSource([] { return berlin(2026, 7, 1, 12, 0, 0); });
        // The expected offsets hold when the local zone is one hour ahead of UTC in winter and two
        // in summer, because berlin builds local times. The trailing number is always three
        // zero-padded decimal digits: 7 gives "007".
        QCOMPARE(edfRecordingField(berlin(2014, 1, 5, 9, 0, 0), 42),
                 QStringLiteral("Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042"));
        QCOMPARE(edfRecordingField(berlin(2014, 7, 5, 9, 0, 0), 7),
                 QStringLiteral("Startdate 05-JUL-2014 X X UTC+02:00_YRVKV007"));
        QCOMPARE(edfRecordingField(berlin(2013, 10, 31, 0, 0, 0), 254),
                 QStringLiteral("Startdate 31-OCT-2013 X X UTC+01:00_YRVKV254"));
        // The number written into the field reads back unchanged through pdnFromRecordingField.
        QCOMPARE(pdnFromRecordingField(edfRecordingField(berlin(2014, 1, 5, 9, 0, 0), 7)), 7);
    }

    // Rows for edfRecordingFieldWithStart, which puts the given start date into an existing
    // recording field while keeping the result within 80 bytes.
    void recordingFieldWithStart_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        // Trailing blanks are dropped, and only the date changes.
        QTest::newRow("ours, padded") << "Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042" + QString(36, QLatin1Char(' '))
                                      << "Startdate 12-MAR-2015 X X UTC+01:00_YRVKV042";
        // The tab and the runs of blanks collapse to single spaces, and the admin and technician
        // subfields are kept.
        QTest::newRow("unknown date, runs of blanks") << "Startdate X  adm\ttech eq"
                                                      << "Startdate 12-MAR-2015 adm tech eq";
        QTest::newRow("not EDF+") << "some recording YRVKV2A" << "Startdate 12-MAR-2015 X X some_recording_YRVKV2A";
        // With only one word after the date, that word is taken as the equipment, and X fills the
        // two missing subfields.
        QTest::newRow("too few subfields") << "Startdate 05-JAN-2014 eq" << "Startdate 12-MAR-2015 X X eq";
        QTest::newRow("blank") << QString(80, QLatin1Char(' ')) << "Startdate 12-MAR-2015 X X X";
        // Fields of 80 bytes that no longer fit once the full date is written: no subfield is
        // lost to the cut.
        const QString a57(57, QLatin1Char('a'));
        // The input is 80 bytes. Writing the full date turns 1 byte (X) into 11, so 10 bytes must
        // go: the 57-byte admin code drops to 47, giving 22 + 47 + 11 = 80.
        QTest::newRow("long admin code shortened") << "Startdate X " + a57 + " t YRVKV042"
                                                   << "Startdate 12-MAR-2015 " + a57.left(47) + " t YRVKV042";
        // The 9 extra bytes come entirely from the longer subfield, 30 down to 21, while the
        // 27-byte subfield stays whole.
        QTest::newRow("the longest subfield shortened first")
            << "Startdate X " + QString(30, QLatin1Char('a')) + " " + QString(27, QLatin1Char('t')) + " YRVKV042"
            << "Startdate 12-MAR-2015 " + QString(21, QLatin1Char('a')) + " " + QString(27, QLatin1Char('t'))
                   + " YRVKV042";
        const QString s25 = QStringLiteral(" s").repeated(25);
        // The input has 30 one-letter subfields before the last word, 11 + 60 + 9 = 80 bytes. The
        // 10 extra bytes are removed by dropping 5 of the words just before the last word, leaving
        // 25, so 21 + 50 + 9 = 80.
        QTest::newRow("further subfields dropped before the last")
            << "Startdate X" + QStringLiteral(" s").repeated(30) + " YRVKV042"
            << "Startdate 12-MAR-2015" + s25 + " YRVKV042";
        const QString e64(64, QLatin1Char('e'));
        // When nothing else can give way, the equipment subfield is cut: 64 bytes down to 54, for
        // 26 + 54 = 80.
        QTest::newRow("long equipment shortened last") << "Startdate X a b " + e64
                                                       << "Startdate 12-MAR-2015 a b " + e64.left(54);
    }

    void recordingFieldWithStart()
    {
        QFETCH(QString, input);
        const QString written = edfRecordingFieldWithStart(input, berlin(2015, 3, 12, 1, 2, 3));
        QTEST(written, "output");
        // The result must fit the identification field's width.
        QVERIFY(written.size() <= kEdfIdentificationBytes);
        // What the header then holds reads back with the same PDN.
        QCOMPARE(pdnFromRecordingField(written), pdnFromRecordingField(input));
    }

    // utcOffsetString gives "UTC±hh:mm", rounded to the nearest quarter hour. For example, +7
    // minutes is nearer 0 than 15 and so rounds down, +8 minutes is nearer 15, and -5:52 is 7
    // minutes from -5:45 but 8 from -6:00.
    void utcOffset_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("text");
        QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << berlin(2014, 1, 5, 12, 0, 0) << "UTC+01:00";
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << berlin(2014, 7, 5, 12, 0, 0) << "UTC+02:00";
        QTest::newRow("UTC") << QByteArray("UTC") << berlin(2014, 7, 5, 12, 0, 0) << "UTC+00:00";
        QTest::newRow("New York") << QByteArray("America/New_York") << berlin(2014, 1, 5, 12, 0, 0) << "UTC-05:00";
        QTest::newRow("St Johns winter") << QByteArray("America/St_Johns") << berlin(2014, 1, 5, 12, 0, 0)
                                         << "UTC-03:30";
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << berlin(2014, 1, 5, 12, 0, 0) << "UTC+05:45";
        // POSIX zones: "ABC-0:07" is 7 minutes ahead of UTC.
        QTest::newRow("+7 min rounds down") << QByteArray("ABC-0:07") << berlin(2014, 1, 5, 12, 0, 0) << "UTC+00:00";
        QTest::newRow("+8 min rounds up") << QByteArray("ABC-0:08") << berlin(2014, 1, 5, 12, 0, 0) << "UTC+00:15";
        QTest::newRow("-5:52 rounds to -5:45") << QByteArray("ABC5:52") << berlin(2014, 1, 5, 12, 0, 0) << "UTC-05:45";
        QTest::newRow("-5:53 rounds to -6:00") << QByteArray("ABC5:53") << berlin(2014, 1, 5, 12, 0, 0) << "UTC-06:00";
    }

    void utcOffset()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, at);
        // The zone must be in force before local is built, so that the wall-clock time is taken in
        // the zone under test.
        TimeZoneScope zone(tz);
        // The same wall-clock time in the zone under test.
        const QDateTime local(at.date(), at.time());
        QTEST(utcOffsetString(local), "text");
    }

    void readBackEveryKind_data()
    {
        QTest::addColumn<EdfFileKind>("kind");
        QTest::newRow("generic") << EdfFileKind::Generic;
        QTest::newRow("hrv") << EdfFileKind::Hrv;
        QTest::newRow("band power") << EdfFileKind::BandPower;
        QTest::newRow("hypnogram") << EdfFileKind::Hypnogram;
    }

    // Writes a header, appends record bytes and reads it back. The reader must stop exactly at the
    // header's end and return every field as written. Text fields come back padded to their full
    // width, and numbers come back matching edfSignalTable.
    void readBackEveryKind()
    {
        QFETCH(EdfFileKind, kind);
        const QDateTime start = berlin(2014, 1, 5, 12, 30, 45);
        QByteArray bytes = headerOf(kind, QStringLiteral("X M X Jo"), QStringLiteral("Startdate 05-JAN-2014 X X X"),
                                    start, -1);
        bytes.append("record bytes");
        EdfHeader h;
        qint64 position = 0;
        QCOMPARE(readHeaderFrom(bytes, &h, &position), 0);
        const auto &table = edfSignalTable(kind);
        const int ns = int(table.size());
        // Bytes read equal 256 + 256 * ns, so "record bytes" was left unread.
        QCOMPARE(position, qint64(256 + 256 * ns));
        QCOMPARE(h.patient, QString("X M X Jo").leftJustified(80));
        QCOMPARE(h.recording, QString("Startdate 05-JAN-2014 X X X").leftJustified(80));
        QCOMPARE(h.start, start);
        QCOMPARE(h.recordCount, -1);
        QCOMPARE(h.recordSeconds, 8);
        QCOMPARE(h.signalCount, ns);
        QCOMPARE(h.labels.size(), ns);
        for (int i = 0; i < ns; ++i) {
            QCOMPARE(h.labels[i], QString::fromLatin1(table[i].label).leftJustified(16));
            QCOMPARE(h.units[i], QString::fromLatin1(table[i].unit).leftJustified(8));
            QCOMPARE(h.transducers[i], QString(80, QLatin1Char(' ')));
            QCOMPARE(h.prefilters[i], QString(80, QLatin1Char(' ')));
            QCOMPARE(h.digitalMin[i], table[i].digitalMin);
            QCOMPARE(h.digitalMax[i], table[i].digitalMax);
            QCOMPARE(h.samplesPerRecord[i], table[i].samplesPerRecord);
            bool integer = false;
            const int pmax = QByteArray(table[i].physicalMax).toInt(&integer);
            QCOMPARE(h.physicalMax[i], integer ? pmax : 0);  // "3276.7" reads as 0
        }
    }

    // Writes two bytes above 0x7F at patient positions 6 and 7. The reader decodes header text as
    // Latin-1, so each byte becomes one character of the same value and is not combined with its
    // neighbour.
    void headerFieldsAreLatin1()
    {
        QByteArray bytes = headerOf(EdfFileKind::Generic, "X X X X", "r", berlin(2014, 1, 5, 0, 0, 0), 1);
        bytes[8 + 6] = char(0xC3);
        bytes[8 + 7] = char(0xBC);
        EdfHeader h;
        QCOMPARE(readHeaderFrom(bytes, &h), 0);
        QCOMPARE(h.patient.left(8), QStringLiteral("X X X \u00C3\u00BC"));
    }

    // The reader's two-digit-year window: 85 to 99 mean 19xx, and 00 to 84 mean 20xx.
    void twoDigitYears_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QDateTime>("start");
        QTest::newRow("84 is 2084") << QByteArray("01.02.8400.00.00") << berlin(2084, 2, 1, 0, 0, 0);
        QTest::newRow("85 is 1985") << QByteArray("01.01.8500.00.00") << berlin(1985, 1, 1, 0, 0, 0);
        QTest::newRow("99 is 1999") << QByteArray("31.12.9923.59.59") << berlin(1999, 12, 31, 23, 59, 59);
        QTest::newRow("00 is 2000") << QByteArray("01.01.0000.00.00") << berlin(2000, 1, 1, 0, 0, 0);
        QTest::newRow("12 is 2012") << QByteArray("28.09.1208.00.00") << berlin(2012, 9, 28, 8, 0, 0);
    }

    void twoDigitYears()
    {
        QFETCH(QByteArray, field);
        QByteArray bytes = headerOf(EdfFileKind::Generic, "p", "r", berlin(2014, 1, 5, 0, 0, 0), 1);
        // Only the 16-byte start field is replaced; everything else stays as written.
        bytes.replace(168, 16, field);
        EdfHeader h;
        QCOMPARE(readHeaderFrom(bytes, &h), 0);
        QTEST(h.start, "start");
    }

    // Writer and reader round trip across the full range of start years. Up to 2084, the year is
    // written in two digits; later years are written as "yy" with the four-digit year in the
    // recording field, which the writer fills in from the start.
    void startYears_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("recordingDate");
        QTest::newRow("first year") << berlin(1985, 1, 1, 0, 0, 0) << QByteArray("01.01.8500.00.00")
                                    << QByteArray("01-JAN-1985");
        QTest::newRow("last two-digit year") << berlin(2084, 12, 31, 23, 59, 59) << QByteArray("31.12.8423.59.59")
                                             << QByteArray("31-DEC-2084");
        // After 2084 the start field says "yy" and the year stands in the recording field.
        QTest::newRow("2085") << berlin(2085, 1, 1, 0, 0, 0) << QByteArray("01.01.yy00.00.00")
                              << QByteArray("01-JAN-2085");
        QTest::newRow("2090") << berlin(2090, 3, 4, 12, 30, 45) << QByteArray("04.03.yy12.30.45")
                              << QByteArray("04-MAR-2090");
        QTest::newRow("2184, leap day") << berlin(2184, 2, 29, 1, 2, 3) << QByteArray("29.02.yy01.02.03")
                                        << QByteArray("29-FEB-2184");
        QTest::newRow("9999") << berlin(9999, 12, 31, 0, 0, 0) << QByteArray("31.12.yy00.00.00")
                              << QByteArray("31-DEC-9999");
    }

    void startYears()
    {
        QFETCH(QDateTime, start);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, recordingDate);
        // The recording text carries X as its date, so the date seen in the output comes from the
        // writer.
        const QByteArray h = headerOf(EdfFileKind::Generic, "X X X X", "Startdate X X X YRVKV001", start, 1);
        QCOMPARE(h.size(), 2048);
        QCOMPARE(h.mid(168, 16), field);
        QCOMPARE(h.mid(88, 80), padded("Startdate " + recordingDate + " X X YRVKV001", 80));
        EdfHeader read;
        QCOMPARE(readHeaderFrom(h, &read), 0);
        QCOMPARE(read.start, start);
    }

    // Starts the writer refuses: before 1985, past year 9999, or invalid.
    void startsBefore1985AreRefused_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::newRow("last second of 1984") << berlin(1984, 12, 31, 23, 59, 59);
        QTest::newRow("1970") << berlin(1970, 1, 1, 0, 0, 0);
        QTest::newRow("year 10000") << berlin(10000, 1, 1, 0, 0, 0);
        QTest::newRow("invalid") << QDateTime();
    }

    // Every writer returns -1 and writes nothing. rewriteEdfHeader also refuses and leaves the
    // bytes already in the stream untouched.
    void startsBefore1985AreRefused()
    {
        // Two digits would read back a century later: nothing is written.
        QFETCH(QDateTime, start);
        QVERIFY(!edfStartWritable(start));
        QVERIFY(buildEdfHeader(EdfFileKind::Generic, "X X X X", "", start, 1).isEmpty());
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        QDataStream stream(&buffer);
        QCOMPARE(writeEdfHeader(stream, EdfFileKind::Hrv, "X X X X", "", start, 1), -1);
        QCOMPARE(writeGenericEdfHeader(stream, "X X X X", "", start, -1), -1);
        QCOMPARE(writeHrvEdfHeader(stream, "X X X X", "", start, 1), -1);
        QCOMPARE(writeBandPowerEdfHeader(stream, "X X X X", "", start, 1), -1);
        QCOMPARE(buffer.size(), 0);
        stream.writeRawData("records", 7);
        QCOMPARE(rewriteEdfHeader(stream, EdfFileKind::Generic, "X X X X", "", start, 3), -1);
        QCOMPARE(buffer.data(), QByteArray("records"));
        // The writers report success otherwise.
        QCOMPARE(writeGenericEdfHeader(stream, "X X X X", "", berlin(1985, 1, 1, 0, 0, 0), -1), 0);
    }

    // Rows for reading a "yy" start. The year is taken from the recording field's Startdate date,
    // which must agree on day and month, must have a four-digit year after 2084, and must come
    // with a valid time.
    void yearInTheRecordingField_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("recording");
        QTest::addColumn<QDateTime>("start");  // invalid: the header is refused
        QTest::newRow("ours") << QByteArray("04.03.yy12.30.45") << QByteArray("Startdate 04-MAR-2090 X X eq")
                              << berlin(2090, 3, 4, 12, 30, 45);
        // Leading and repeated blanks before and after "Startdate" are tolerated.
        QTest::newRow("runs of blanks") << QByteArray("04.03.yy12.30.45") << QByteArray("  Startdate   04-MAR-2090")
                                        << berlin(2090, 3, 4, 12, 30, 45);
        QTest::newRow("no start date") << QByteArray("04.03.yy12.30.45") << QByteArray("Startdate X X X eq")
                                       << QDateTime();
        QTest::newRow("not a recording field") << QByteArray("04.03.yy12.30.45") << QByteArray("04-MAR-2090")
                                               << QDateTime();
        // 2084 fits in two digits, so "yy" together with that year is refused.
        QTest::newRow("a two-digit year") << QByteArray("04.03.yy12.30.45") << QByteArray("Startdate 04-MAR-2084")
                                          << QDateTime();
        QTest::newRow("another day") << QByteArray("05.03.yy12.30.45") << QByteArray("Startdate 04-MAR-2090")
                                     << QDateTime();
        QTest::newRow("bad time") << QByteArray("04.03.yy12.61.45") << QByteArray("Startdate 04-MAR-2090")
                                  << QDateTime();
    }

    void yearInTheRecordingField()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, recording);
        QFETCH(QDateTime, start);
        QByteArray bytes = headerOf(EdfFileKind::Generic, "p", "r", berlin(2014, 1, 5, 0, 0, 0), 1);
        bytes.replace(168, 16, field);
        bytes.replace(88, 80, padded(recording, 80));
        EdfHeader h;
        QCOMPARE(readHeaderFrom(bytes, &h), start.isValid() ? 0 : -1);
        if (start.isValid())
            QCOMPARE(h.start, start);
    }

    // Each row corrupts one field of a valid Generic header. The version must be exactly "0"
    // padded to 8 bytes, the reserved field must say EDF+C, the start must be a real date and
    // time, and the signal count must be a positive integer that the reader accepts; 12 is refused
    // as well.
    void malformedHeadersAreRefused_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("replacement");
        QTest::newRow("version") << 0 << QByteArray("1       ");
        QTest::newRow("version unpadded") << 0 << QByteArray("0      0");
        QTest::newRow("EDF+D") << 192 << padded("EDF+D", 44);
        QTest::newRow("plain EDF") << 192 << QByteArray(44, ' ');
        QTest::newRow("start garbage") << 168 << QByteArray("yesterday noon  ");
        QTest::newRow("start no such day") << 168 << QByteArray("30.02.1412.00.00");
        QTest::newRow("start hour 25") << 168 << QByteArray("05.01.1425.00.00");
        QTest::newRow("huge signal count") << 252 << QByteArray("9999");
        QTest::newRow("negative signal count") << 252 << QByteArray("-7  ");
        QTest::newRow("zero signals") << 252 << QByteArray("0   ");
        QTest::newRow("garbage signal count") << 252 << QByteArray("7x  ");
        QTest::newRow("12 signals") << 252 << QByteArray("12  ");
    }

    void malformedHeadersAreRefused()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, replacement);
        QByteArray bytes = headerOf(EdfFileKind::Generic, "p", "r", berlin(2014, 1, 5, 0, 0, 0), 1);
        bytes.append(QByteArray(8000, '\0'));  // room for a signal table of any size read
        // Only replacement.size() bytes are overwritten, so the header length stays the same.
        bytes.replace(offset, replacement.size(), replacement);
        EdfHeader h;
        QCOMPARE(readHeaderFrom(bytes, &h), -1);
        // Even when a header is refused, the reader never fills more labels than
        // Edf::MaxReadableSignals, so a count such as 9999 does not make it allocate that many
        // entries.
        QVERIFY(h.labels.size() <= Edf::MaxReadableSignals);
    }

    void headerCutShort_data()
    {
        QTest::addColumn<int>("size");
        // The sizes cover an empty buffer, a cut inside the version field, a cut inside the fixed
        // block, one byte short of it, exactly the fixed block with no table, a cut partway
        // through the table, and one byte short of the full 2048-byte header.
        for (int size : {0, 7, 100, 255, 256, 300, 2047})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void headerCutShort()
    {
        QFETCH(int, size);
        const QByteArray bytes = headerOf(EdfFileKind::Generic, "p", "r", berlin(2014, 1, 5, 0, 0, 0), 1);
        EdfHeader h;
        QCOMPARE(readHeaderFrom(bytes.left(size), &h), -1);
        // The same bytes in full are accepted, so each refusal above comes from the cut alone.
        QCOMPARE(readHeaderFrom(bytes, &h), 0);
    }

    // Numeric fields with garbage read as 0 without the header being refused, while blanks around
    // digits are ignored.
    void garbageNumbersReadAsZero()
    {
        QByteArray bytes = headerOf(EdfFileKind::Generic, "p", "r", berlin(2014, 1, 5, 0, 0, 0), 1);
        bytes.replace(236, 8, "  12    ");  // blanks around digits are fine
        bytes.replace(244, 8, "8.0     ");
        // 216 bytes per signal come before the samples column: 16 for the label, 80 for the
        // transducer, five 8-byte fields, and 80 for prefiltering. 216 * 7 therefore lands on the
        // first signal's sample count.
        bytes.replace(256 + 216 * 7, 8, "20x8    ");
        EdfHeader h;
        QCOMPARE(readHeaderFrom(bytes, &h), 0);
        QCOMPARE(h.recordCount, 12);
        QCOMPARE(h.recordSeconds, 0);
        QCOMPARE(h.samplesPerRecord[0], 0);
        // The second signal's entry is untouched and still reads 32.
        QCOMPARE(h.samplesPerRecord[1], 32);
    }

    // Rows for pdnFromRecordingField. The number follows a case-sensitive prefix in the last word.
    // Three decimal digits are read as decimal, and only the first three are used. Otherwise, two
    // hex digits are read in either case: "2A" and "12" give 42 and 18. Any other form gives 255.
    void pdnFromRecording_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<int>("pdn");
        QTest::newRow("ours") << "Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042" << 42;
        QTest::newRow("trailing blanks") << "Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042      " << 42;
        QTest::newRow("hex upper") << "Startdate X X X UTC+01:00_YRVKV2A" << 42;
        QTest::newRow("hex lower") << "Startdate X X X YRVKV2a" << 42;
        QTest::newRow("hex ff") << "Startdate X X X YRVKVff" << 255;
        QTest::newRow("four digits") << "Startdate X X X YRVKV1234" << 123;
        QTest::newRow("999") << "Startdate X X X YRVKV999" << 999;
        QTest::newRow("two decimal digits read as hex") << "Startdate X X X YRVKV12" << 18;
        QTest::newRow("no prefix") << "Startdate X X X UTC+01:00_KV042" << 255;
        QTest::newRow("lower-case prefix") << "Startdate X X X yrvkv042" << 255;
        QTest::newRow("not in the last word") << "Startdate X YRVKV042 X X" << 255;
        QTest::newRow("one digit") << "Startdate X X X YRVKV7" << 255;
        QTest::newRow("blank") << QString(80, QLatin1Char(' ')) << 255;
        QTest::newRow("empty") << "" << 255;
        // With two prefixes in one word, the digits after the first one are used.
        QTest::newRow("first occurrence") << "X YRVKV001YRVKV002" << 1;
    }

    void pdnFromRecording()
    {
        QFETCH(QString, recording);
        QTEST(pdnFromRecordingField(recording), "pdn");
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication and runs every test slot. The moc include supplies
// the meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestEdfHeader)
#include "tst_edfheader.moc"
