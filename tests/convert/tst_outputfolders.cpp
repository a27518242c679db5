// Conversions into folders a user saves to, each mounted here on a file system of its own:
// FAT and exFAT through FUSE, NTFS through ntfs-3g, the kernel's vfat, exfat and ext4 on a
// loop image where it has them, and tmpfs. The outputs are byte for byte those of a local
// disk, new or replacing older ones, and a file that appears meanwhile is not replaced
// unasked. Where the machine cannot mount a file system, its rows are skipped.
#include "convert/conversionengine.h"
#include "files/wholefile.h"
#include "mountedfolder.h"
#include "olderfiles.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "sensorrecordings.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(MountedFolder::Kind)

namespace {

// Every file of a folder that a user sees, by name.
QMap<QString, QByteArray> visibleFiles(const QString &dir)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(dir).entryList(QDir::Files)) {
        QFile f(dir + QLatin1Char('/') + name);
        contents[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return contents;
}

// Older files of the names, each made anew: fusefat spoils the cluster chain of a file
// of several clusters that is truncated, and loops for ever once such a file is replaced.
bool makeOlderFiles(const QString &dir, const QStringList &names)
{
    for (const QString &name : names) {
        QFile f(dir + QLatin1Char('/') + name);
        if ((f.exists() && !f.remove()) || !f.open(QIODevice::WriteOnly) || f.write(olderContent(name)) <= 0)
            return false;
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Conversion {
    bool wav = false;
    DataType type = DataType::Ecg;
    int threads = 0;
};

}

class TestOutputFolders : public QObject {
    Q_OBJECT

private slots:
    void savesAsOnALocalDisk_data()
    {
        QTest::addColumn<MountedFolder::Kind>("kind");
        for (MountedFolder::Kind kind :
             {MountedFolder::Kind::FuseFat, MountedFolder::Kind::FuseExfat, MountedFolder::Kind::Ntfs3g,
              MountedFolder::Kind::KernelVfat, MountedFolder::Kind::KernelExfat, MountedFolder::Kind::Ext4,
              MountedFolder::Kind::Tmpfs})
            QTest::newRow(MountedFolder::name(kind)) << kind;
    }
    void savesAsOnALocalDisk()
    {
        QFETCH(MountedFolder::Kind, kind);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        MountedFolder folder(kind, work.path());
        if (!folder.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount here: ") + folder.whyNot()));
        ScriptedPrompt prompt;  // OK to the RR text's own question
        const QString input = work.filePath(QStringLiteral("in.yrv"));
        QVERIFY(writeInterleavedEcgRecording(input, 2, 4 * 60));

        // A file written whole, and one that appears before it is in place: that one is
        // kept unless replacing it is asked for.
        {
            const QString path = folder.path() + QStringLiteral("/E20140310_090000_7.edf");
            WholeFile file(path);
            QVERIFY2(file.open(), qPrintable(file.errorString()));
            QCOMPARE(file.file().write("new"), 3);
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other") == 5);
            other.close();
            QCOMPARE(file.place(false), WholeFile::Placed::Exists);
            QCOMPARE(readAll(path), QByteArray("other"));
            QCOMPARE(file.place(true), WholeFile::Placed::Done);
            QCOMPARE(readAll(path), QByteArray("new"));
            QVERIFY(QFile::remove(path));
        }

        for (const Conversion &c : {Conversion{false, DataType::Ecg, 2}, Conversion{false, DataType::Eeg, 1},
                                    Conversion{true, DataType::Ecg, 1}, Conversion{true, DataType::Eeg, 2}}) {
            const QString local = work.filePath(QStringLiteral("local%1%2").arg(c.wav).arg(int(c.type)));
            const QString mounted = folder.path() + QStringLiteral("/out%1%2").arg(c.wav).arg(int(c.type));
            QVERIFY(QDir().mkpath(local) && QDir().mkpath(mounted));
            const auto run = [&](const QString &outDir, ScriptedConversionHost &host) {
                host.input = input;
                ScriptedConversionHost::OptionsAnswer ok;
                ok.edit = [&](ConvertOptionsChoices &f) {
                    f.dataType = c.type;
                    f.rrFile = true;
                    f.outDir = outDir + QLatin1Char('/');
                };
                host.optionsAnswers = {ok};
                ConversionEngine engine(&host);
                engine.rawWorkerThreads = c.threads;
                return c.wav ? engine.convertRawToWav() : engine.convertRawToEdf();
            };
            ScriptedConversionHost onDisk, fresh, again;
            QVERIFY(run(local, onDisk));
            const QMap<QString, QByteArray> expected = visibleFiles(local);
            QVERIFY(!expected.isEmpty());
            QVERIFY2(run(mounted, fresh), qPrintable(fresh.log.join(QLatin1Char('\n'))));
            // The same lines but for the time each run took, which is the machine's.
            const QRegularExpression duration(QStringLiteral("^(>> Conversion Finished in )\\d+( seconds)$"));
            const QString anyTime = QStringLiteral("\\1N\\2");
            QCOMPARE(QStringList(fresh.log).replaceInStrings(mounted, local).replaceInStrings(duration, anyTime),
                     QStringList(onDisk.log).replaceInStrings(duration, anyTime));
            QCOMPARE(visibleFiles(mounted), expected);
            // Again, over older files of the same names: OK to every question replaces them.
            QVERIFY(makeOlderFiles(mounted, expected.keys()));
            QVERIFY2(run(mounted, again), qPrintable(again.log.join(QLatin1Char('\n'))));
            QVERIFY(!again.overwriteQuestions.isEmpty());
            QCOMPARE(visibleFiles(mounted), expected);
            // No temporary stays behind.
            QCOMPARE(filesOf(mounted).size(), expected.size());
        }
    }
};

QTEST_GUILESS_MAIN(TestOutputFolders)
#include "tst_outputfolders.moc"
