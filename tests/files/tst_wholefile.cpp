// Files written whole or not at all: what stays of the old file, of the new one and of
// the temporary, whatever the write and the placing come to.
#include "files/wholefile.h"

#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cerrno>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QStringList everyFile(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The folders a temporary can be had in: unnamed (O_TMPFILE, linked in), a hidden named
// one, and a named one in a folder without hard links or a rename that does not replace
// (FAT and exFAT through FUSE).
enum class Folder { Unnamed, Named, WithoutLinks };

void addFolderRows(const std::function<void(Folder, const char *)> &add)
{
    add(Folder::Unnamed, "unnamed");
    add(Folder::Named, "named");
    add(Folder::WithoutLinks, "without links");
}

void useFolder(Folder folder)
{
    WholeFile::setNamedTemporariesOnly(folder == Folder::Named);
    WholeFile::setLinksRefused(folder == Folder::WithoutLinks);
}

}

Q_DECLARE_METATYPE(Folder)

class TestWholeFile : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        WholeFile::setNamedTemporariesOnly(false);
        WholeFile::setLinksRefused(false);
    }

    // The end of a write, by what was there, whether it may be replaced and whether the
    // write came out whole.
    void finishing_data()
    {
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QByteArray>("content");  // of the file afterwards
        QTest::addColumn<bool>("result");
        QTest::addColumn<Folder>("folder");
        addFolderRows([](Folder folder, const char *kind) {
            QTest::addRow("whole, replacing, %s", kind) << true << true << true << QByteArray("new") << true << folder;
            QTest::addRow("whole, an old file not to replace, %s", kind)
                << true << false << true << QByteArray("old") << false << folder;
            QTest::addRow("whole, no old file, %s", kind)
                << false << false << true << QByteArray("new") << true << folder;
            QTest::addRow("cut short, replacing, %s", kind)
                << true << true << false << QByteArray("old") << false << folder;
            QTest::addRow("cut short, an old file not to replace, %s", kind)
                << true << false << false << QByteArray("old") << false << folder;
            QTest::addRow("cut short, no old file, %s", kind)
                << false << false << false << QByteArray("new") << false << folder;
            QTest::addRow("cut short, nothing whole to replace with, %s", kind)
                << false << true << false << QByteArray("<missing>") << false << folder;
        });
    }
    void finishing()
    {
        QFETCH(bool, old);
        QFETCH(bool, replace);
        QFETCH(bool, whole);
        QFETCH(QByteArray, content);
        QFETCH(bool, result);
        QFETCH(Folder, folder);
        useFolder(folder);
        const bool named = folder != Folder::Unnamed;
        QTemporaryDir dir;
        const QString path = dir.filePath("E20240101_120000_7.edf");
        if (old)
            QVERIFY(writeText(path, "old"));
        WholeFile file(path);
        QVERIFY(file.open());
        QCOMPARE(file.file().write("new"), 3);
        // Nothing shows before it is put in place but a hidden temporary.
        QCOMPARE(readAll(path), old ? QByteArray("old") : QByteArray("<missing>"));
        const QStringList during = everyFile(dir.path());
        QCOMPARE(during.size(), (old ? 1 : 0) + (named ? 1 : 0));
        for (const QString &name : during)
            QVERIFY(name == "E20240101_120000_7.edf" || name.startsWith(".E20240101_120000_7.edf."));
        QCOMPARE(file.finish(whole, replace), result);
        QCOMPARE(readAll(path), content);
        QCOMPARE(everyFile(dir.path()), content == "<missing>" ? QStringList() : QStringList{"E20240101_120000_7.edf"});
    }

    // A disk that fills up: the old file stays whole, the temporary goes.
    void fullDisk_data()
    {
        QTest::addColumn<int>("quota");
        QTest::addColumn<bool>("named");
        for (bool named : {false, true}) {
            const char *kind = named ? "named" : "unnamed";
            QTest::addRow("0 B, %s", kind) << 0 << named;
            QTest::addRow("8 KB, %s", kind) << 8192 << named;
            QTest::addRow("half, %s", kind) << 10000 << named;
        }
    }
    void fullDisk()
    {
        QFETCH(int, quota);
        QFETCH(bool, named);
        WholeFile::setNamedTemporariesOnly(named);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.wav");
        QVERIFY(writeText(path, "old"));
        const QByteArray bytes(20000, 'x');
        {
            const FileSizeLimit limit{rlim_t(quota)};
            QVERIFY(limit.isSet());
            WholeFile file(path);
            QVERIFY(file.open());
            const bool written = file.file().write(bytes) == bytes.size();
            QVERIFY(!written);
            QVERIFY(!file.finish(written, true));
            QVERIFY(!saveWholeFile(path, bytes));
        }
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(everyFile(dir.path()), QStringList{"out.wav"});
    }

    // A file of that name appears while the new one is written: it is not replaced unless
    // the caller says so.
    void fileAppearingMeanwhile_data()
    {
        QTest::addColumn<Folder>("folder");
        addFolderRows([](Folder folder, const char *kind) { QTest::newRow(kind) << folder; });
    }
    void fileAppearingMeanwhile()
    {
        QFETCH(Folder, folder);
        useFolder(folder);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.edf");
        WholeFile file(path);
        QVERIFY(file.open());
        QCOMPARE(file.file().write("new"), 3);
        QVERIFY(writeText(path, "other"));
        QCOMPARE(file.place(false), WholeFile::Placed::Exists);
        QCOMPARE(readAll(path), QByteArray("other"));
        QCOMPARE(file.place(true), WholeFile::Placed::Done);
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(everyFile(dir.path()), QStringList{"out.edf"});
    }

    // A file whose folder goes away before it is in place: it is not placed, nothing is
    // left where the folder was, and the reason is the system's.
    void folderGoneBeforePlacing_data()
    {
        QTest::addColumn<Folder>("folder");
        QTest::addColumn<bool>("replace");
        addFolderRows([](Folder folder, const char *kind) {
            QTest::addRow("new file, %s", kind) << folder << false;
            QTest::addRow("replacing, %s", kind) << folder << true;
        });
    }
    void folderGoneBeforePlacing()
    {
        QFETCH(Folder, folder);
        QFETCH(bool, replace);
        useFolder(folder);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("out"));
        const QString path = dir.filePath("out/E20240101_120000_7.edf");
        if (replace)
            QVERIFY(writeText(path, "old"));
        WholeFile file(path);
        QVERIFY(file.open());
        QCOMPARE(file.file().write("new"), 3);
        QVERIFY(QDir(dir.path()).rename("out", "moved"));
        QVERIFY(!file.finish(true, replace));
        QCOMPARE(file.errorString(), qt_error_string(ENOENT));
        QVERIFY(!QFileInfo::exists(dir.filePath("out")));
        // The old file moved with its folder, as it was.
        QCOMPARE(QDir(dir.filePath("moved")).entryList(QDir::Files),
                 replace ? QStringList{"E20240101_120000_7.edf"} : QStringList());
        if (replace)
            QCOMPARE(readAll(dir.filePath("moved/E20240101_120000_7.edf")), QByteArray("old"));
    }

    // What could not be opened or written says why, in the system's words.
    void reasons()
    {
        QTemporaryDir dir;
        WholeFile missing(dir.filePath("missing/out.edf"));
        QVERIFY(!missing.open());
        QCOMPARE(missing.errorString(), qt_error_string(ENOENT));
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        WholeFile folder(dir.filePath("taken"));
        QVERIFY(!folder.open());
        QCOMPARE(folder.errorString(), qt_error_string(EISDIR));

        WholeFile cut(dir.filePath("out.wav"));
        QVERIFY(cut.open());
        QCOMPARE(cut.errorString(), QString());
        {
            const FileSizeLimit limit{rlim_t(2)};
            QVERIFY(limit.isSet());
            // Cut short, then refused.
            QVERIFY(cut.file().write("new") != 3);
            QCOMPARE(cut.file().write("more"), -1);
        }
        QVERIFY(!cut.finish(false, false));
        QCOMPARE(cut.errorString(), qt_error_string(EFBIG));
    }

    // A name as long as a folder takes still gets its temporary beside it.
    void longName_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("unnamed") << false;
        QTest::newRow("named") << true;
    }
    void longName()
    {
        QFETCH(bool, named);
        WholeFile::setNamedTemporariesOnly(named);
        QTemporaryDir dir;
        const QString name = QString(250, QLatin1Char('n')) + ".txt";
        QVERIFY(writeText(dir.filePath(name), "old"));
        QVERIFY(saveWholeFile(dir.filePath(name), "new"));
        QCOMPARE(readAll(dir.filePath(name)), QByteArray("new"));
        QCOMPARE(everyFile(dir.path()), QStringList{name});
    }

    // The header of an EDF+ file is rewritten at its end: the temporary is seekable and
    // can be cut back like the file.
    void seekableAndResizable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.edf");
        WholeFile file(path);
        QVERIFY(file.open());
        QCOMPARE(file.file().write("0123456789"), 10);
        QVERIFY(file.file().resize(8));
        QVERIFY(file.file().seek(0));
        QCOMPARE(file.file().write("ab"), 2);
        QCOMPARE(file.file().size(), 8);
        QVERIFY(file.finish(true, false));
        QCOMPARE(readAll(path), QByteArray("ab234567"));
    }

    // A link is written through: its target gets the new content, the link stays; a
    // replaced file keeps its permissions.
    void linkAndPermissions()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("target.txt");
        const QString link = dir.filePath("link.txt");
        QVERIFY(writeText(target, "old"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        QVERIFY(QFile::link(target, link));
        QVERIFY(saveWholeFile(link, "new"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(target), QByteArray("new"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(everyFile(dir.path()), (QStringList{"link.txt", "target.txt"}));
    }

    // Where the file itself could not be opened, neither is the temporary; a device is
    // written as it is.
    void folderDeviceAndMissingFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        WholeFile folder(dir.filePath("taken"));
        QVERIFY(!folder.open());
        WholeFile missing(dir.filePath("missing/out.edf"));
        QVERIFY(!missing.open());
        QCOMPARE(everyFile(dir.path()), QStringList());
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        const QString full = dir.filePath("full.edf");
        QVERIFY(QFile::link("/dev/full", full));
        WholeFile device(full);
        QVERIFY(device.open());
        QCOMPARE(device.file().write("new"), -1);
        QVERIFY(!device.finish(false, true));
        QVERIFY(QFileInfo(full).isSymLink());
        QCOMPARE(QFileInfo(full).symLinkTarget(), QStringLiteral("/dev/full"));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
