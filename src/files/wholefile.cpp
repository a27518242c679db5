#include "files/wholefile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 16;

std::atomic<bool> g_namedOnly{false};
std::atomic<bool> g_linksRefused{false};

// The calls that a folder without hard links refuses (setLinksRefused).
int openUnnamed(const QByteArray &folder)
{
#if defined(O_TMPFILE)
    if (g_linksRefused.load()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    Q_UNUSED(folder);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#if defined(RENAME_NOREPLACE)
    if (!g_linksRefused.load())
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
    errno = EINVAL;
    return -1;
}

int hardLink(const QByteArray &from, const QByteArray &to)
{
    if (g_linksRefused.load()) {
        errno = EPERM;
        return -1;
    }
    return ::link(from.constData(), to.constData());
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// ".<name>.<12 letters or digits>": hidden, beside the file, and not taken (it is created
// exclusively or linked, never opened as it is).
QString hiddenNameBeside(const QString &target)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo info(target);
    // A long name is cut, so that the temporary's stays within what a folder takes.
    QString name = info.absolutePath() + QLatin1String("/.") + info.fileName().left(200) + QLatin1Char('.');
    for (int i = 0; i < 12; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
    return name;
}

QByteArray descriptorPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

// Renames `from` to `to` unless `to` exists (EEXIST then); a file system without that
// kind of rename gets a link and an unlink, which refuse the same way. One without links
// either gets the name claimed by creating `to` exclusively, which refuses the same way
// too, then the rename over that claim: no file but the claim is ever replaced.
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (renameNoReplace(from, to) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (hardLink(from, to) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    const int claim = ::open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (claim < 0)
        return -1;
    struct stat claimed {};
    const bool known = ::fstat(claim, &claimed) == 0;
    if (::rename(from.constData(), to.constData()) == 0) {
        ::close(claim);
        return 0;
    }
    // The claim goes again, unless something else has taken its place meanwhile.
    const int error = errno;
    struct stat now {};
    if (known && ::lstat(to.constData(), &now) == 0 && now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino)
        ::unlink(to.constData());
    ::close(claim);
    errno = error;
    return -1;
}

}

WholeFile::WholeFile(const QString &path) : m_path(path) {}

WholeFile::~WholeFile()
{
    discard();
}

bool WholeFile::open(QIODevice::OpenMode mode)
{
    const QFileInfo named(m_path);
    m_target = m_path;
    if (named.isSymLink())
        m_target = named.exists() ? named.canonicalFilePath() : named.symLinkTarget();
    m_error.clear();
    const QFileInfo target(m_target);
    const bool exists = target.exists();
    if (exists && target.isDir()) {
        errno = EISDIR;
        noteError();
        return false;
    }
    if (exists && !target.isFile()) {
        // A device or a pipe: what is written goes to it, there is no file to keep.
        m_direct = true;
    } else if (exists && !target.isWritable()) {
        errno = EACCES;
        noteError();
        return false;
    } else if (!openTemporary(mode)) {
        // A folder that takes no new file may still let its files be written.
        if (!exists || (errno != EACCES && errno != EPERM)) {
            noteError();
            return false;
        }
        m_direct = true;
    } else {
        return true;
    }
    m_file.setFileName(m_target);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered | mode))
        return true;
    m_error = m_file.errorString();
    return false;
}

bool WholeFile::openTemporary(QIODevice::OpenMode mode)
{
    const QFileInfo target(m_target);
    const QByteArray folder = encoded(target.absolutePath());
    int fd = -1;
    // Unnamed until it is put in place: nothing is left behind whatever happens. It is
    // linked in through /proc, which must be there.
    if (!g_namedOnly.load())
        fd = openUnnamed(folder);
    if (fd >= 0 && ::access(descriptorPath(fd).constData(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
    }
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt) {
        const QString name = hiddenNameBeside(m_target);
        fd = ::open(encoded(name).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0)
            m_temporaryName = name;
        else if (errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;
    // The replaced file's permissions stay, as writing it in place would keep them.
    struct stat old {};
    if (target.exists() && ::stat(encoded(m_target).constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    m_fd = fd;
    m_pending = true;
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered | mode, QFileDevice::DontCloseHandle)) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    return true;
}

WholeFile::Placed WholeFile::place(bool replace)
{
    if (m_direct)
        return m_file.error() == QFileDevice::NoError ? Placed::Done : Placed::Failed;
    if (!m_pending)
        return Placed::Failed;
    const Placed placed = m_temporaryName.isEmpty() ? placeUnnamed(replace) : placeNamed(replace);
    if (placed == Placed::Failed) {
        noteError();
        discard();
    }
    if (placed != Placed::Done)
        return placed;
    m_pending = false;
    m_temporaryName.clear();
    m_file.close();
    ::close(m_fd);
    m_fd = -1;
    return placed;
}

WholeFile::Placed WholeFile::placeUnnamed(bool replace)
{
    const QByteArray from = descriptorPath(m_fd);
    const QByteArray to = encoded(m_target);
    if (!replace) {
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0)
            return Placed::Done;
        return errno == EEXIST ? Placed::Exists : Placed::Failed;
    }
    // A name of its own first, then one rename over the file: the file is either the old
    // one or the new one at every moment.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = encoded(hiddenNameBeside(m_target));
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return Placed::Failed;
        }
        if (::rename(name.constData(), to.constData()) == 0)
            return Placed::Done;
        ::unlink(name.constData());
        return Placed::Failed;
    }
    return Placed::Failed;
}

WholeFile::Placed WholeFile::placeNamed(bool replace)
{
    const QByteArray from = encoded(m_temporaryName);
    const QByteArray to = encoded(m_target);
    if (replace)
        return ::rename(from.constData(), to.constData()) == 0 ? Placed::Done : Placed::Failed;
    if (renameWithoutReplacing(from, to) == 0)
        return Placed::Done;
    return errno == EEXIST ? Placed::Exists : Placed::Failed;
}

bool WholeFile::finish(bool whole, bool replace)
{
    if (m_error.isEmpty() && m_file.error() != QFileDevice::NoError)
        m_error = m_file.errorString();  // closing the file forgets it
    else if (m_error.isEmpty() && !whole && m_file.isOpen())
        m_error = writeRefusal();
    whole = whole && m_file.error() == QFileDevice::NoError;
    if (m_direct) {
        m_file.close();
        return whole && m_file.error() == QFileDevice::NoError;
    }
    // Cut short: a file that was there stays; where there was none, what was written is
    // kept (a file that says what it holds is better than none).
    if (whole || !replace) {
        const Placed placed = place(replace);
        if (placed == Placed::Exists)
            discard();
        return whole && placed == Placed::Done;
    }
    discard();
    return false;
}

void WholeFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pending && !m_temporaryName.isEmpty())
        ::unlink(encoded(m_temporaryName).constData());
    m_temporaryName.clear();
    m_pending = false;
}

QString WholeFile::writeRefusal()
{
    const int fd = m_file.handle();
    struct stat st {};
    // A device or a pipe is not written to more than asked.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    // At the process's bound on file sizes, a write past it would be signalled.
    rlimit bound {};
    if (::getrlimit(RLIMIT_FSIZE, &bound) == 0 && bound.rlim_cur != RLIM_INFINITY
        && rlim_t(st.st_size) >= bound.rlim_cur)
        return qt_error_string(EFBIG);
    const char byte = 0;
    // One byte past the end, without moving the file's position; taken back if it went in.
    const ssize_t n = ::pwrite(fd, &byte, 1, st.st_size);
    if (n == 1)
        return ::ftruncate(fd, st.st_size) == 0 ? QString() : qt_error_string(errno);
    return n < 0 ? qt_error_string(errno) : QString();
}

QString WholeFile::errorString() const
{
    if (!m_error.isEmpty() || m_file.error() == QFileDevice::NoError)
        return m_error;
    return m_file.errorString();
}

void WholeFile::noteError()
{
    m_error = qt_error_string(errno);
}

void WholeFile::setNamedTemporariesOnly(bool named)
{
    g_namedOnly.store(named);
}

void WholeFile::setLinksRefused(bool refused)
{
    g_linksRefused.store(refused);
}

bool saveWholeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    WholeFile file(path);
    if (!file.open(mode))
        return false;
    const bool written = file.file().write(bytes) == bytes.size();
    // Nothing but the whole content replaces the file: a write cut short leaves no file.
    if (!written) {
        file.discard();
        return false;
    }
    // These files are small and stand alone (settings, tags, summaries): they reach the
    // disk before they replace the old one, so a power cut leaves one of the two whole.
    if (::fsync(file.file().handle()) != 0 && errno != EINVAL) {  // EINVAL: a device
        file.discard();
        return false;
    }
    return file.finish(true, true);
}
