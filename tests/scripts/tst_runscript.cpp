// scripts/run.sh as a new user starts it, in a copy of the checkout where the tools it
// calls are stand-ins: the packages count as installed, the build does nothing, and the
// console (or xvfb-run, which starts it) prints one line and ends.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kConsoleStarted[] = "(the console starts)";
// Output lines are compared whole, so this must match the script's notice text exactly.
const char kFirstStartNotice[] =
    "First start: the console shows its terms dialog on the virtual display and waits there for an answer.";

// Replaces any existing file and returns false on a short write. When executable is set, it adds
// owner execute permission only after the file is closed.
bool writeFile(const QString &path, const QByteArray &contents, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contents) != contents.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Reads the whole source into memory. Fails if the source cannot be opened or the target cannot be
// written.
bool copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    return in.open(QIODevice::ReadOnly) && writeFile(to, in.readAll());
}

}

class TestRunScript : public QObject {
    Q_OBJECT

private slots:
    // The line that says where the first start waits comes before the console starts, in
    // the virtual display only, and only while there is no configuration file.
    void firstStartNotice_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("notice");
        QTest::newRow("virtual display, first start") << QStringLiteral("--xvfb") << false << true;
        QTest::newRow("virtual display, configured") << QStringLiteral("--xvfb") << true << false;
        QTest::newRow("offscreen, first start") << QStringLiteral("--offscreen") << false << false;
        QTest::newRow("desktop, first start") << QString() << false << false;
    }
    void firstStartNotice()
    {
        QFETCH(QString, mode);
        QFETCH(bool, configured);
        QFETCH(bool, notice);
        // QFINDTESTDATA yields an empty string when the script is not found, so the checkout root
        // is derived only after this check.
        const QString script = QFINDTESTDATA("../../scripts/run.sh");
        QVERIFY(!script.isEmpty());
        const QDir checkout(QFileInfo(script).absolutePath() + QLatin1String("/.."));

        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        for (const char *dir : {"scripts", "resources/images", "build", "bin"})
            QVERIFY(root.mkpath(QLatin1String(dir)));
        for (const char *file : {"scripts/run.sh", "scripts/install-deps.sh", "resources/images/yrv_ico.ico"})
            QVERIFY2(copyFile(checkout.filePath(QLatin1String(file)), root.filePath(QLatin1String(file))), file);
        // xvfb-run and build/tamrelo print the same marker, so the check passes whether the script
        // starts the console directly or through xvfb-run.
        const QByteArray console = QByteArray("#!/bin/sh\necho '") + kConsoleStarted + "'\n";
        QVERIFY(writeFile(root.filePath(QStringLiteral("bin/xvfb-run")), console, true));
        QVERIFY(writeFile(root.filePath(QStringLiteral("build/tamrelo")), console, true));
        QVERIFY(writeFile(root.filePath(QStringLiteral("bin/cmake")), "#!/bin/sh\nexit 0\n", true));
        // Answers every query as an installed package, so no package counts as missing.
        QVERIFY(writeFile(root.filePath(QStringLiteral("bin/dpkg-query")), "#!/bin/sh\necho 'install ok installed'\n", true));
        // A configuration with the terms already accepted stands for a user who has started the
        // console before.
        if (configured) {
            QVERIFY(root.mkpath(QStringLiteral("build/run")));
            QVERIFY(writeFile(root.filePath(QStringLiteral("build/run/yrvc_cfg.txt")), "UserLicenseAccepted\t1\r\n"));
        }

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        run.setProcessEnvironment(env);
        // Standard error passes through to the test's own output, which leaves only standard
        // output to be split into lines below.
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{root.filePath(QStringLiteral("scripts/run.sh"))};
        if (!mode.isEmpty())
            args << mode;
        run.start(QStringLiteral("bash"), args);
        // A script that hangs fails here after 60 seconds instead of blocking the test run.
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const int started = lines.indexOf(QLatin1String(kConsoleStarted));
        QVERIFY2(started >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        const int said = lines.indexOf(QLatin1String(kFirstStartNotice));
        QCOMPARE(said >= 0, notice);
        if (notice) {
            // The notice must be the line directly before the console's marker, and it must appear
            // exactly once.
            QCOMPARE(said, started - 1);
            QCOMPARE(lines.count(QLatin1String(kFirstStartNotice)), 1);
        }
        // The script itself writes no configuration: that is the console's answer to the terms.
        QCOMPARE(QFile::exists(root.filePath(QStringLiteral("build/run/yrvc_cfg.txt"))), configured);
    }
};

QTEST_MAIN(TestRunScript)
#include "tst_runscript.moc"
