/*
 * Checks the reading and rewriting of a config file of tab-separated key-value lines, found by
 * kConfigFileName in the current directory. Every test runs with the working directory switched to
 * one temporary directory and the file removed first, so each starts with no file. putFile lays
 * down exact bytes and fileBytes reads them back for byte-for-byte comparison. Data rows pin down
 * how values are parsed on reading and the CR LF layout produced on writing. Further tests cover a
 * missing file, a read-only file and directory, and a write cut short by a file size cap; in each
 * of these the old file must survive unchanged.
 */
#include "files/configfile.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns the whole file, or the text "<missing>" when it cannot be opened, so a test can tell an
// absent file from an empty one and compare either case as plain bytes.
QByteArray fileBytes()
{
    QFile f(QString::fromLatin1(kConfigFileName));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Replaces the file with exactly these bytes; the size check catches a short write, so a row never
// runs against bytes other than the ones it names.
void putFile(const QByteArray &bytes)
{
    QFile f(QString::fromLatin1(kConfigFileName));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

}

class TestConfigFile : public QObject {
    Q_OBJECT

private:
    // One temporary directory serves the whole run; by QTemporaryDir's default it is removed with
    // its contents when the test object goes away.
    QTemporaryDir m_dir;
    // The working directory from before the run, put back at the end so the process does not
    // finish inside a directory that is about to be removed.
    QString m_oldCwd;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
    }
    void init()
    {
        // init runs before every test function and every data row. The config name is relative, so
        // switching here makes every read and write land in the temporary directory, and removing
        // the file gives each row a clean start.
        QDir::setCurrent(m_dir.path());
        QFile::remove(QString::fromLatin1(kConfigFileName));
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }

    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A value is the text after the tab up to the first blank, so "Jane Doe" reads as "Jane".
        // A key with no tab reads as empty, the first matching line wins, and a line may end in CR
        // LF, in LF, or in a lone CR at the end of the file.
        QTest::newRow("tab value") << QByteArray("Alpha\t9.0\r\n") << "Alpha" << "9.0";
        QTest::newRow("blank inside value") << QByteArray("Name\tJane Doe\r\n") << "Name" << "Jane";
        QTest::newRow("key alone") << QByteArray("UserLicenseAccepted\r\nAlpha\t9.0\r\n")
                                   << "UserLicenseAccepted" << "";
        QTest::newRow("first line wins") << QByteArray("Sex\tF\r\nSex\tM\r\n") << "Sex" << "F";
        QTest::newRow("LF only") << QByteArray("Alpha\t9.5\nSigma\t12.0\n") << "Sigma" << "12.0";
        QTest::newRow("no CR kept, last line unended") << QByteArray("Alpha\t9.5\r\nSigma\t12.0\r")
                                                       << "Sigma" << "12.0";
        QTest::newRow("empty lines skipped") << QByteArray("\r\n\r\nDOB\t02-FEB-1980\r\n") << "DOB"
                                             << "02-FEB-1980";
        // An empty result stands for an absent key and also for a key written with other case or
        // as the start of a longer word, as these three rows show.
        QTest::newRow("case-sensitive key") << QByteArray("alpha\t1.0\r\n") << "Alpha" << "";
        QTest::newRow("missing key") << QByteArray("Alpha\t9.0\r\n") << "Sigma" << "";
        QTest::newRow("key is a whole word") << QByteArray("Alphabet\t1.0\r\n") << "Alpha" << "";
        QTest::newRow("empty file") << QByteArray() << "Alpha" << "";
    }
    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, value);
        putFile(file);
        const QString got = readConfigValue(key);
        QCOMPARE(got, value);
        // Whatever the line ending, no CR may leak into a value; this guards the rows whose lines
        // end in CR.
        QVERIFY(!got.contains(QLatin1Char('\r')));
    }

    void readMissingFile() { QCOMPARE(readConfigValue(QStringLiteral("Alpha")), QString()); }

    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // Writing rewrites the whole file. The first line with the key gets the new value in place
        // and later duplicates stay, a new key becomes the last line, empty lines are dropped, and
        // every line ends in CR LF whatever the old file used.
        QTest::newRow("replace") << QByteArray("Alpha\t9.0\r\nSigma\t11.5\r\n") << "Alpha" << "9.5"
                                 << QByteArray("Alpha\t9.5\r\nSigma\t11.5\r\n");
        QTest::newRow("append new key last") << QByteArray("Alpha\t9.0\r\n") << "Name" << "Jane_Doe"
                                             << QByteArray("Alpha\t9.0\r\nName\tJane_Doe\r\n");
        QTest::newRow("only first of two") << QByteArray("Sex\tF\r\nSex\tM\r\n") << "Sex" << "X"
                                           << QByteArray("Sex\tX\r\nSex\tM\r\n");
        QTest::newRow("empty lines dropped")
            << QByteArray("\r\nAlpha\t9.0\r\n\r\n\nSigma\t11.5\r\n\r\n") << "Sigma" << "11.0"
            << QByteArray("Alpha\t9.0\r\nSigma\t11.0\r\n");
        QTest::newRow("LF file rewritten CR LF") << QByteArray("UserLicenseAccepted\nAlpha\t9.0\n")
                                                 << "Alpha" << "8.5"
                                                 << QByteArray("UserLicenseAccepted\r\nAlpha\t8.5\r\n");
        // Unlike reading, writing keeps the blank inside the value.
        QTest::newRow("blank value written whole") << QByteArray("Name\tX\r\n") << "Name" << "Jane Doe"
                                                   << QByteArray("Name\tJane Doe\r\n");
        QTest::newRow("key alone gets a value") << QByteArray("UserLicenseAccepted\r\n")
                                                << "UserLicenseAccepted" << "yes"
                                                << QByteArray("UserLicenseAccepted\tyes\r\n");
        QTest::newRow("empty file") << QByteArray() << "Alpha" << "9.0" << QByteArray("Alpha\t9.0\r\n");
    }
    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        putFile(before);
        QCOMPARE(writeConfigValue(key, value), 0);
        QCOMPARE(fileBytes(), after);
    }

    void writeThenReadBack()
    {
        // Mixes writes and reads on one file: the blank-containing name still reads back only up
        // to its blank, and setting Alpha afterwards leaves the Name line as it was.
        putFile(QByteArray("UserLicenseAccepted\r\nAlpha\t9.0\r\n"));
        QCOMPARE(writeConfigValue(QStringLiteral("Name"), QStringLiteral("Jane Doe")), 0);
        QCOMPARE(readConfigValue(QStringLiteral("Name")), QStringLiteral("Jane"));
        QCOMPARE(writeConfigValue(QStringLiteral("Alpha"), QStringLiteral("10.0")), 0);
        QCOMPARE(readConfigValue(QStringLiteral("Alpha")), QStringLiteral("10.0"));
        QCOMPARE(readConfigValue(QStringLiteral("Name")), QStringLiteral("Jane"));
    }

    void writeMissingFileCreatesNothing()
    {
        // With no file present, setting a value fails with -1 and does not create the file.
        QCOMPARE(writeConfigValue(QStringLiteral("Alpha"), QStringLiteral("9.0")), -1);
        QVERIFY(!QFile::exists(QString::fromLatin1(kConfigFileName)));
        QVERIFY(!configFileExists());
    }

    void writeUnwritableFails()
    {
        putFile(QByteArray("Alpha\t9.0\r\n"));
        QFile f(QString::fromLatin1(kConfigFileName));
        // The file is made read-only and the directory readable and searchable but not writable,
        // so neither writing the file in place nor creating anything beside it can succeed.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner));
        QDir dir(m_dir.path());
        QFile d(m_dir.path());
        const auto dirPerms = d.permissions();
        QVERIFY(d.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // If a probe file can still be created, the process ignores permissions. They are restored
        // before skipping so the temporary directory can still be removed.
        if (QFile(dir.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly)) {
            QVERIFY(d.setPermissions(dirPerms));
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QSKIP("running with privileges that ignore file permissions");
        }
        const int result = writeConfigValue(QStringLiteral("Alpha"), QStringLiteral("8.0"));
        // Permissions are restored before the checks, because a failed QCOMPARE returns from the
        // function at once and would leave the directory locked.
        QVERIFY(d.setPermissions(dirPerms));
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(result, -1);
        QCOMPARE(fileBytes(), QByteArray("Alpha\t9.0\r\n"));
    }

    // A disk that fills up while the file is written: the write fails and the file
    // stays as it was (or is not there at all).
    void fullDiskKeepsTheFile_data()
    {
        QTest::addColumn<bool>("firstRun");  // the first-run file, else one value set in a file
        QTest::addColumn<bool>("partly");    // all but the last byte fit, else nothing fits
        QTest::newRow("value, nothing fits") << false << false;
        QTest::newRow("value, one byte short") << false << true;
        QTest::newRow("first run, nothing fits") << true << false;
        QTest::newRow("first run, one byte short") << true << true;
    }
    void fullDiskKeepsTheFile()
    {
        QFETCH(bool, firstRun);
        QFETCH(bool, partly);
        // On the first run there is no file beforehand, so fileBytes must still report "<missing>"
        // after the failed write.
        const QByteArray before = firstRun ? QByteArray("<missing>")
                                           : QByteArray("UserLicenseAccepted\r\nAlpha\t9.0\r\nName\tJane_Doe\r\n");
        QByteArray after = "UserLicenseAccepted\r\nAlpha\t10.5\r\nName\tJane_Doe\r\n";
        // The default lines joined with CR LF and ended by one CR LF, the same bytes defaultFile
        // expects.
        if (firstRun)
            after = defaultConfigLines().join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
        else
            putFile(before);
        const auto write = [firstRun] {
            return firstRun ? writeConfigFile(defaultConfigLines())
                            : writeConfigValue(QStringLiteral("Alpha"), QStringLiteral("10.5"));
        };
        int result = 0;
        {
            // The cap lives in its own block, so it ends before the checks and the retry. A cap of
            // after.size() - 1 lets in all but the last byte of the new contents; for the value
            // case that is 48 - 1 = 47 bytes. A cap of 0 lets in nothing.
            const FileSizeLimit limit(partly ? rlim_t(after.size() - 1) : 0);
            QVERIFY(limit.isSet());
            result = write();
        }
        QCOMPARE(result, -1);
        QCOMPARE(fileBytes(), before);
        QVERIFY(!firstRun || !configFileExists());
        // Nothing else is left behind, and with room again the same write goes through.
        const QStringList left = QDir(m_dir.path()).entryList({QString::fromLatin1(kConfigFileName) + '*'},
                                                              QDir::Files | QDir::Hidden);
        // Every file whose name starts with the config name is counted, hidden ones included.
        // After a failed write only the old file may remain, and on the first run none.
        QCOMPARE(left, firstRun ? QStringList() : QStringList{QString::fromLatin1(kConfigFileName)});
        // Once the cap is gone the same write succeeds, which ties the failure to the cap.
        QCOMPARE(write(), 0);
        QCOMPARE(fileBytes(), after);
    }

    void defaultFile()
    {
        // init removed the file, so configFileExists reports it absent until writeConfigFile makes
        // it.
        QVERIFY(!configFileExists());
        QCOMPARE(writeConfigFile(defaultConfigLines()), 0);
        QVERIFY(configFileExists());
        QCOMPARE(fileBytes(), QByteArray("UserLicenseAccepted\r\n"
                                         "Alpha\t9.0\r\n"
                                         "Sigma\t11.5\r\n"
                                         "Sleep_DeltaTH2\t10.5\r\n"
                                         "Sleep_DeltaTH1\t8.0\r\n"
                                         "Sleep_ThetaTH\t10.0\r\n"
                                         "Sleep_SigmaTH\t7.0\r\n"
                                         "Sleep_BetaTH\t10.0\r\n"
                                         "Sleep_G1TH\t4.5\r\n"
                                         "Med_DeltaTH2\t10.5\r\n"
                                         "Med_ThetaTH\t10.0\r\n"
                                         "Med_AlphaTH\t8.0\r\n"
                                         "Med_SigmaTH\t7.0\r\n"
                                         "Med_BetaTH\t10.0\r\n"
                                         "Med_G1TH\t4.5\r\n"));
        // Reading through ConfigKey::Sigma from the fresh file gives 11.5, the value on the Sigma
        // line above.
        QCOMPARE(readConfigValue(QString::fromLatin1(ConfigKey::Sigma)), QStringLiteral("11.5"));
    }
};

QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
