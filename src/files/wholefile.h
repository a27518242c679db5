#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

// A file written under a temporary name in its own folder and put in place of the file it
// stands for only once it is whole: a full disk, a failed write or a crash leaves the
// file that was there as it was. The temporary has no name at all where the system
// allows it (it vanishes with the process), otherwise a hidden unique one beside the
// file, removed whenever the writing fails or is given up.
//
// A file that is no regular file (a device) is written directly, as is an existing
// writable file in a folder that takes no new file (a full disk then cuts it short, as
// there is nowhere else to write). A symbolic link is written through: its target is
// replaced, the link stays.
//
// A new file is put in place without replacing one that appeared meanwhile: by a rename
// that refuses to replace, or a hard link. A folder that has neither (FAT and exFAT
// through FUSE, some shares) gets the name claimed first, by creating the file
// exclusively, and the temporary renamed over that claim.
class WholeFile {
public:
    explicit WholeFile(const QString &path);
    ~WholeFile();  // a temporary not put in place is removed
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Opens the temporary write-only and unbuffered (so that a write the disk refuses
    // fails at once), with `mode`'s further flags (QIODevice::Text). Fails where opening
    // the file itself would: a folder of that name, a file this process may not write,
    // a folder that does not exist or takes nothing.
    bool open(QIODevice::OpenMode mode = QIODevice::NotOpen);
    // The device the content goes to: seekable, as the file itself would be.
    QFile &file() { return m_file; }
    const QString &path() const { return m_path; }

    enum class Placed {
        Done,    // the file holds what was written
        Exists,  // a file of that name exists and was not to be replaced; nothing changed
        Failed,  // the temporary could not be put in place; it is removed
    };
    // Puts what was written in place of the file, replacing an existing one only when
    // `replace` says so; a file that refuses to be replaced (`Exists`) keeps the
    // temporary for another call.
    Placed place(bool replace);
    // The end of a write: a `whole` file is put in place (replacing an existing one only
    // when `replace`), one cut short only where no file was (it keeps what it holds);
    // otherwise the temporary is removed. True when a whole file was put in place.
    bool finish(bool whole, bool replace);
    // Removes the temporary; the file stays as it was.
    void discard();

    // The system's reason (its error text) why the last open, write or placing failed;
    // empty when none did.
    QString errorString() const;
    // Why writing to the file fails, in the system's words: after a write cut short (which
    // says no more than that), what a further write is told (a full disk, a file too
    // large). Empty when a write goes through, and for a device or a pipe; the file is
    // left as it was.
    QString writeRefusal();

    // Tests: every temporary gets its hidden name, as on a file system that has no
    // unnamed files.
    static void setNamedTemporariesOnly(bool named);
    // Tests: every folder refuses what FAT and exFAT through FUSE refuse: unnamed
    // temporaries (EOPNOTSUPP), a rename that does not replace (EINVAL) and hard links
    // (EPERM).
    static void setLinksRefused(bool refused);

private:
    bool openTemporary(QIODevice::OpenMode mode);
    Placed placeUnnamed(bool replace);
    Placed placeNamed(bool replace);
    void noteError();  // errno, as the reason of what just failed

    QString m_path;    // as the caller names it
    QString m_target;  // the file really written: a link's target
    QString m_temporaryName;  // empty for an unnamed temporary
    QFile m_file;
    QString m_error;
    int m_fd = -1;
    bool m_direct = false;
    bool m_pending = false;  // a temporary exists and is not in place
};

// Replaces the file at `path` by `bytes` through a WholeFile: a full disk or a crash
// leaves the file that was there as it was (or no file). `mode` adds open flags
// (QIODevice::Text). False when the file could not be written whole.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::NotOpen);
