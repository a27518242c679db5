// The "upload" set of the output digest: the controller's events saved as tag files, the
// memory module uploaded straight to EDF+ (the console's action, with its dialog
// answered by script) and read out to a raw ".yrv" file that is then converted, all
// through the program's serial layer to the controller emulator on a pseudo-terminal.
#include "digestcommon.h"
#include "digestsets.h"

#include "console/consoleactions.h"
#include "convert/conversionengine.h"
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "device/devicetime.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "files/configfile.h"
#include "files/tagfile.h"
#include "mmuploadfixture.h"
#include "platform/clock.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"  // RecordingProgressFactory

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using Digest::out;

namespace {

using Events = QVector<QPair<qint64, quint8>>;

// The module's recording begins 600 ms past nine, two days after the device epoch: far
// enough from it that an event of a cleared clock (time 0) is invalid.
constexpr qint64 kRecordingStart = kNineOClock + 2 * 86400 * kTicksPerSecond + 2457;

// The present of the whole set: three hours after the recording began.
QDateTime present()
{
    return QDateTime(QDate(2012, 9, 30), QTime(12, 0));
}

qint64 at(int hh, int mm, int ss, int ms = 0)
{
    return ticksFromDateTime(QDateTime(QDate(2012, 9, 30), QTime(hh, mm, ss))) + (qint64(ms) * 4096 + 999) / 1000;
}

// About 25 minutes of sensor 9, with what the upload must get
// right: a gap, clock jumps either way, another sensor's packets, packets whose time
// goes back, a short packet and a slot that is no sensor packet.
ModuleBuilder module()
{
    ModuleBuilder m(kRecordingStart);
    m.packets(1500).gap(25).packets(700).jump(409600).packets(400).foreign(7, 12).packets(300);
    m.goingBack(3, 40960).packets(200).shortPacket().packets(600).jump(-409600).packets(600);
    m.raw(QByteArray(100, 'x')).packets(1500);
    return m;
}

// The controller's events: a cleared clock, tags before, in and after the recording,
// an event of another kind, one earlier than the one before it, a crowd near the end.
Events controllerEvents()
{
    Events e = {{0, 1},
                {at(8, 59, 30), 1},
                {at(9, 0, 20, 500), 2},
                {at(9, 3, 0), 1},
                {at(9, 10, 0), 3},
                {at(9, 9, 0), 2},
                {at(9, 12, 30, 125), 2}};
    for (int i = 0; i < 6; ++i)
        e.append({at(9, 24, 20, 100 * i), quint8(1 + i % 2)});
    e.append({at(9, 40, 0), 1});
    return e;
}

// The upload's windows as a script: the dialog's choices, and what the upload showed
// them. The periodic "Read N packets..." statuses come when the machine's clock says, so
// only their count is kept apart; everything else is noted in order.
class UploadScript : public MmUploadUi {
public:
    UploadScript(QStringList *events, bool cancel, QString outDir, QString tagFile, bool useProfile)
        : m_events(events), m_cancel(cancel), m_outDir(std::move(outDir)), m_tagFile(std::move(tagFile)),
          m_useProfile(useProfile)
    {
    }
    ~UploadScript() override
    {
        m_events->append(QStringLiteral("upload windows: %1 live packets, %2 packets in batches")
                             .arg(m_liveSamples)
                             .arg(m_batchPackets));
    }

    bool runOptions(const QString &name, int minimum, int maximum, Options *options) override
    {
        m_events->append(QStringLiteral("upload dialog \"%1\" %2..%3 -> %4")
                             .arg(name)
                             .arg(minimum)
                             .arg(maximum)
                             .arg(m_cancel ? QStringLiteral("Cancel") : QStringLiteral("OK")));
        if (m_cancel)
            return false;
        options->outputPath = m_outDir.isEmpty() ? name : m_outDir + QLatin1Char('/') + name;
        options->tagFile = m_tagFile;
        options->useProfile = m_useProfile;
        return true;
    }
    void createPostureViewer(quint8 pdn) override { m_events->append(QStringLiteral("viewer PDN %1").arg(pdn)); }
    void showUpload(const QString &tagStatus) override
    {
        m_events->append(QStringLiteral("upload shown, tags \"%1\"").arg(tagStatus));
    }
    void showPostureViewer() override { m_events->append(QStringLiteral("viewer shown")); }
    void addLiveSamples(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        if (x.size() == 1 && y.size() == 1 && z.size() == 4)
            ++m_liveSamples;
    }
    void loadPackets(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        if (y.size() == x.size() && z.size() == 4 * x.size())
            m_batchPackets += int(x.size());
    }
    void setProgress(int) override {}
    void setStatus(const QString &text) override
    {
        if (!text.startsWith(QLatin1String("Read ")))
            m_events->append(QStringLiteral("status \"%1\"").arg(text));
    }
    void processEvents() override {}
    bool abortRequested() const override { return false; }
    void finish(const QString &status) override { m_events->append(QStringLiteral("finish \"%1\"").arg(status)); }

private:
    QStringList *m_events;
    bool m_cancel;
    QString m_outDir;
    QString m_tagFile;
    bool m_useProfile;
    int m_liveSamples = 0;
    int m_batchPackets = 0;
};

// Standard output is the serial layer's diagnostics meanwhile (their number depends on
// the machine's pace): the digest goes to the stream it had.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        std::fflush(Digest::stream());
        m_digest = ::fdopen(::dup(::fileno(Digest::stream())), "w");
        Digest::setStream(m_digest);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        std::fflush(m_digest);
        Digest::setStream(nullptr);
        std::fclose(m_digest);
    }

private:
    std::FILE *m_digest = nullptr;
    int m_saved = -1;
};

class UploadSet {
public:
    explicit UploadSet(const QString &dir) : m_dir(dir)
    {
        Digest::placeholder(m_ports->portPath(), QStringLiteral("<port>"));
        Digest::placeholder(m_ports->devicePath(), QStringLiteral("<pts>"));
    }
    ~UploadSet()
    {
        Digest::dropPlaceholder(m_ports->portPath());
        Digest::dropPlaceholder(m_ports->devicePath());
    }

    // One action on the port the program opened; prints its title, result, the
    // questions and lines in order, and the files of `listed`.
    void action(const QString &title, const std::function<int(PortHandle *, Digest::ScriptPrompt &, QStringList *)> &run,
                const QStringList &listed, const QList<int> &answers = {}, const QStringList &files = {})
    {
        QStringList events;
        int result = -99;
        {
            Digest::ScriptPrompt prompt(&events);
            for (int a : answers)
                prompt.answer(a);
            for (const QString &f : files)
                prompt.answerFile(f);
            if (!m_ports.open()) {
                events.append(QStringLiteral("no controller found"));
            } else {
                result = run(&m_ports.port, prompt, &events);
                m_ports.close();
            }
        }
        out(QStringLiteral("== %1: %2").arg(title).arg(result));
        for (const QString &e : std::as_const(events))
            out(QStringLiteral("  ") + e);
        for (const QString &dir : listed) {
            out(QStringLiteral("  in %1:").arg(QDir(m_dir).relativeFilePath(dir)));
            Digest::listOutputs(dir);
        }
    }

    // The console's upload action with the dialog's choices.
    void upload(const QString &title, const QString &outDir, const QString &tagFile, bool useProfile,
                const QList<int> &answers = {}, bool cancel = false)
    {
        action(
            title,
            [&](PortHandle *port, Digest::ScriptPrompt &, QStringList *events) {
                MmUploadUi::setFactory([=] {
                    return std::make_unique<UploadScript>(events, cancel, outDir, tagFile, useProfile);
                });
                const int result = uploadMemoryModuleAndReport(port);
                MmUploadUi::setFactory(nullptr);
                return result;
            },
            {outDir.isEmpty() ? m_dir : outDir}, answers);
    }

    void run()
    {
        // The settings file of a first start, with a profile.
        writeConfigFile(defaultConfigLines() + QStringList{QStringLiteral("Name\tJane_Doe"), QStringLiteral("DOB\t01-FEB-1980"),
                                                           QStringLiteral("Sex\tF")});
        const ModuleBuilder m = module();
        out(QStringLiteral("# upload: %1 stored slots, settings %2")
                .arg(m.stored.size())
                .arg(Digest::sha256Hex(QString::fromLatin1(kConfigFileName))));

        // Tag files from the controller's events.
        const QString tags = m_dir + QStringLiteral("/tags");
        QDir().mkpath(tags);
        const auto saveTags = [this](const Events &events) {
            return [this, events](PortHandle *port, Digest::ScriptPrompt &, QStringList *lines) {
                m_ports->setEvents(events);
                const int result = saveTagsAndOfferClear(port);
                lines->append(QStringLiteral("events left on the controller: %1").arg(m_ports->eventCount()));
                return result;
            };
        };
        action(QStringLiteral("tags saved and cleared"), saveTags(controllerEvents()), {tags}, {}, {tags});
        for (const QString &name : QDir(tags).entryList(QDir::Files))
            Digest::printText(tags + QLatin1Char('/') + name);
        action(QStringLiteral("tags saved again: overwritten, kept on the controller"), saveTags(controllerEvents()),
               {tags}, {Prompt::Ok, Prompt::Ok, Prompt::No}, {tags});
        action(QStringLiteral("tags saved again: the file kept"), saveTags(controllerEvents()), {tags},
               {Prompt::Cancel}, {tags});
        action(QStringLiteral("tags of a cleared clock only"), saveTags(Events{{0, 1}, {4096, 2}}), {tags}, {}, {tags});
        action(QStringLiteral("tags, the directory chooser cancelled"), saveTags(Events{{at(10, 0, 0), 1}}), {tags});
        action(QStringLiteral("the events read by the configuration window's way"),
               [&](PortHandle *port, Digest::ScriptPrompt &, QStringList *) {
                   m_ports->setEvents(Events{{at(9, 30, 0, 5), 2}, {at(9, 31, 0), 1}});
                   return uploadEventsToTagFile(port);
               },
               {tags}, {}, {tags});
        const QString tagFile = tags + QStringLiteral("/E20120930_085930_TAG.txt");

        // The module uploaded straight to EDF+.
        m_ports->setMemoryModule(m.stored);
        const QString edf = m_dir + QStringLiteral("/edf");
        QDir().mkpath(edf);
        upload(QStringLiteral("upload with the tag file and the profile"), edf, tagFile, true);
        upload(QStringLiteral("upload again: overwritten"), edf, tagFile, true, {Prompt::Ok});
        upload(QStringLiteral("upload again: the file kept"), edf, tagFile, true, {Prompt::Cancel});
        upload(QStringLiteral("upload into the working directory, no tags, no profile"), QString(), QString(), false);
        QFile::copy(tagFile, tags + QStringLiteral("/tags.txt"));
        const QString other = m_dir + QStringLiteral("/edf-other");
        QDir().mkpath(other);
        upload(QStringLiteral("upload with a tag file of another name"), other, tags + QStringLiteral("/tags.txt"), true);
        upload(QStringLiteral("upload, the dialog cancelled"), other, QString(), true, {}, true);
        const QString broken = m_dir + QStringLiteral("/edf-broken");
        QDir().mkpath(broken);
        m_ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode == 0x2A && r.subCommand() == 0x00 && r.payload.size() >= 4 && mmRequestAddress(r) == 3000) {
                QByteArray f = mmBlockFrame(true);
                f[f.size() - 1] = char(f.at(f.size() - 1) + 1);
                return f;
            }
            return std::nullopt;
        });
        upload(QStringLiteral("upload, a block that cannot be read"), broken, tagFile, false);
        m_ports->setResponder({});

        // The module read out to a raw file in the working directory, then converted.
        action(QStringLiteral("read out to .yrv"),
               [&](PortHandle *port, Digest::ScriptPrompt &, QStringList *events) {
                   RecordingProgressFactory progress;
                   const int result = readMemoryModuleToRaw(port, 0, kMmEnd);
                   for (const auto &r : progress.records)
                       events->append(QStringLiteral("progress \"%1\" %2..%3, %4 values, last %5, last label \"%6\"")
                                          .arg(r.spec.label)
                                          .arg(r.spec.minimum)
                                          .arg(r.spec.maximum)
                                          .arg(r.values.size())
                                          .arg(r.values.isEmpty() ? -1 : r.values.last())
                                          .arg(r.labels.isEmpty() ? QString() : r.labels.last())
                                          .replace(QLatin1Char('\n'), QLatin1String("\\n")));
                   return result;
               },
               {m_dir});
        convertRaw(m_dir + QStringLiteral("/E20120930_090000_9.yrv"), tagFile, m_dir + QStringLiteral("/converted"));

        m_ports->setMemoryModule({});
        upload(QStringLiteral("upload of an empty module"), other, QString(), true);
        action(QStringLiteral("read out of an empty module"),
               [](PortHandle *port, Digest::ScriptPrompt &, QStringList *) { return readMemoryModuleToRaw(port, 0, kMmEnd); },
               {});

        QFile::remove(QString::fromLatin1(kConfigFileName));
        out(QStringLiteral("# upload: every file"));
        Digest::listTree(m_dir);
    }

    void convertRaw(const QString &input, const QString &tagFile, const QString &outDir)
    {
        QDir().mkpath(outDir);
        QStringList events;
        Digest::ScriptPrompt prompt(&events);
        RecordingProgressFactory progress;
        ScriptedConversionHost host;
        host.input = input;
        ScriptedConversionHost::OptionsAnswer answer;
        answer.edit = [&](ConvertOptionsChoices &f) {
            f.dataType = DataType::Generic;
            f.tagFile = tagFile;
            f.outDir = outDir + QLatin1Char('/');
        };
        host.optionsAnswers = {answer};
        ConversionEngine engine(&host);
        const bool ok = engine.convertRawToEdf();
        out(QStringLiteral("== the read-out converted to EDF+ with the tag file: %1").arg(ok ? "true" : "false"));
        for (const QString &line : std::as_const(host.log))
            out(QStringLiteral("  log ") + line);
        for (const QString &e : std::as_const(events))
            out(QStringLiteral("  ") + e);
        Digest::printProgress(progress);
        Digest::listOutputs(outDir);
    }

private:
    QString m_dir;
    EmulatedPorts m_ports;
};

}

void digestUpload(const QString &dir)
{
    Clock::setNowSource([] { return present(); });
    const QuietStdout quiet;
    UploadSet(dir).run();
}
