/*
 * Builds a small file system for a test and mounts it on a folder inside the work dir. The
 * constructor makes the mount point and calls mount(), which picks the route by kind. FUSE kinds
 * format an image and start their FUSE program; kernel kinds need root and mount the image with
 * the loop option; tmpfs is mounted directly. run(), needProgram() and makeImage() record why a
 * step failed in m_whyNot. The folder counts as mounted only if no reason was recorded and the
 * kernel lists it. The destructor unmounts with retries and then detaches any loop device.
 */
#include "mountedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

// 64 shifted left by 20 is 67108864 bytes (64 MiB), the size each image file is grown to before it
// is formatted.
constexpr qint64 kImageBytes = qint64(64) << 20;
// A command still running after this time counts as failed.
constexpr int kCommandMs = 60000;

// Gives an empty array when the file cannot be opened, so the scans below find no line and report
// false.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each /proc/filesystems line ends in a tab and the name, as in "nodev\ttmpfs". The last tab
// field, trimmed, is compared, so "nodev\ttmpfs" matches "tmpfs".
bool kernelHas(const QByteArray &fileSystem)
{
    for (const QByteArray &line : fileText(QStringLiteral("/proc/filesystems")).split('\n')) {
        if (line.split('\t').last().trimmed() == fileSystem)
            return true;
    }
    return false;
}

// Field 4 of a mountinfo line is the mount point. It is compared byte for byte with the local
// encoding of the path.
bool isMountPoint(const QString &path)
{
    const QByteArray wanted = QFile::encodeName(path);
    for (const QByteArray &line : fileText(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == wanted)
            return true;
    }
    return false;
}

}

const char *MountedFolder::name(Kind kind)
{
    switch (kind) {
    case Kind::FuseFat: return "FAT through fusefat";
    case Kind::FuseExfat: return "exFAT through exfat-fuse";
    case Kind::Ntfs3g: return "NTFS through ntfs-3g";
    case Kind::KernelVfat: return "vfat image";
    case Kind::KernelExfat: return "exfat image";
    case Kind::Ext4: return "ext4 image";
    case Kind::Tmpfs: return "tmpfs";
    }
    return "";
}

MountedFolder::MountedFolder(Kind kind, const QString &workDir) : m_kind(kind), m_workDir(workDir)
{
    m_image = QDir(workDir).filePath(QStringLiteral("image"));
    // The canonical work dir resolves symlinks, so the mount point reads as the kernel reports it
    // in mountinfo. This is why workDir must already exist.
    m_mountPoint = QDir(QFileInfo(workDir).canonicalFilePath()).filePath(QStringLiteral("mounted"));
    if (!QDir().mkpath(m_mountPoint)) {
        m_whyNot = QStringLiteral("no mount point");
        return;
    }
    mount();
    // A mount command that exits 0 without mounting anything still leaves m_mounted false, because
    // mountinfo is checked as well.
    m_mounted = m_whyNot.isEmpty() && isMountPoint(m_mountPoint);
    // The generic reason is used only when no step recorded a more specific one.
    if (!m_mounted && m_whyNot.isEmpty())
        m_whyNot = QStringLiteral("%1 did not mount").arg(QString::fromLatin1(name(kind)));
}

MountedFolder::~MountedFolder()
{
    // The loop below tries up to 20 times with 100 ms pauses, about 2 s. It is meant for a mount
    // that is still busy.
    if (m_mounted) {
        // A FUSE daemon may still be busy with the last file for a moment.
        for (int attempt = 0; attempt < 20 && isMountPoint(m_mountPoint); ++attempt) {
            // FUSE mounts use fusermount -u when it is on PATH; other mounts, or FUSE without
            // fusermount, use umount.
            if (m_fuse && QStandardPaths::findExecutable(QStringLiteral("fusermount")).size() > 0)
                run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountPoint});
            else
                run(QStringLiteral("umount"), {m_mountPoint});
            if (isMountPoint(m_mountPoint))
                QThread::msleep(100);
        }
        // A lazy unmount detaches the folder even while it is busy, so a failed retry loop does
        // not leave it mounted.
        if (isMountPoint(m_mountPoint))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    // The loop device is detached only after the unmount, since the mount uses it.
    if (!m_loopDevice.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loopDevice});
}

bool MountedFolder::run(const QString &program, const QStringList &arguments)
{
    // Output to files: a FUSE program leaves a daemon behind that keeps them open.
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const QString errors = QDir(m_workDir).filePath(QStringLiteral("errors.txt"));
    process.setStandardErrorFile(errors);
    process.start(program, arguments);
    // Success needs all three: the command finished within kCommandMs, exited normally, and
    // returned code 0.
    const bool ok = process.waitForFinished(kCommandMs) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    // Only the first failure is kept. Its text includes the stderr of that command, which was
    // written to errors.txt.
    if (!ok && m_whyNot.isEmpty()) {
        m_whyNot = QStringLiteral("%1 %2 failed: %3")
                       .arg(program, arguments.join(QLatin1Char(' ')),
                            QString::fromLocal8Bit(fileText(errors)).trimmed());
    }
    return ok;
}

bool MountedFolder::needProgram(const QString &program)
{
    // The sbin folders are searched as well, because a non-root PATH often lacks them.
    if (!QStandardPaths::findExecutable(program).isEmpty()
        || !QStandardPaths::findExecutable(program, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty())
        return true;
    m_whyNot = QStringLiteral("%1 is not installed").arg(program);
    return false;
}

bool MountedFolder::makeImage(const QString &format, const QStringList &arguments)
{
    QFile image(m_image);
    // The image file is truncated or created and set to kImageBytes before the formatter runs.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(kImageBytes)) {
        m_whyNot = QStringLiteral("no room for an image");
        return false;
    }
    image.close();
    // The image path is appended last, for example: mkfs.vfat -F 32 <workDir>/image.
    return needProgram(format) && run(format, arguments + QStringList{m_image});
}

void MountedFolder::mount()
{
    const bool root = ::geteuid() == 0;
    const bool fuse = m_kind == Kind::FuseFat || m_kind == Kind::FuseExfat || m_kind == Kind::Ntfs3g;
    // m_fuse is set before any early return, so the destructor and remountReadOnly() choose the
    // FUSE path even after a failure.
    m_fuse = fuse;
    if (fuse && !QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        m_whyNot = QStringLiteral("no /dev/fuse");
        return;
    }
    // Kernel mounts and tmpfs need root; FUSE kinds go on without it.
    if (!fuse && !root) {
        m_whyNot = QStringLiteral("mounting %1 needs root").arg(QString::fromLatin1(name(m_kind)));
        return;
    }
    switch (m_kind) {
    case Kind::FuseFat:
        if (makeImage(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32")})
            && needProgram(QStringLiteral("fusefat")))
            run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_image, m_mountPoint});
        return;
    case Kind::FuseExfat: {
        if (!makeImage(QStringLiteral("mkfs.exfat"), {}) || !needProgram(QStringLiteral("mount.exfat-fuse")))
            return;
        // As root, exfat-fuse asks for a block device.
        QString device = m_image;
        if (root) {
            QProcess losetup;
            // losetup -f --show attaches the image to the first free loop device and prints its
            // name. The name is stored so the destructor can detach it.
            losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image});
            if (!losetup.waitForFinished(kCommandMs) || losetup.exitCode() != 0) {
                m_whyNot = QStringLiteral("no loop device: ") + QString::fromLocal8Bit(losetup.readAllStandardError());
                return;
            }
            m_loopDevice = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
            device = m_loopDevice;
        }
        run(QStringLiteral("mount.exfat-fuse"), {device, m_mountPoint});
        return;
    }
    case Kind::Ntfs3g:
        if (makeImage(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-f")})
            && needProgram(QStringLiteral("ntfs-3g")))
            run(QStringLiteral("ntfs-3g"), {m_image, m_mountPoint});
        return;
    case Kind::KernelVfat:
    case Kind::KernelExfat: {
        const bool vfat = m_kind == Kind::KernelVfat;
        // The kernel is checked before formatting, so a missing file system is reported without
        // running mkfs.
        if (!kernelHas(vfat ? "vfat" : "exfat")) {
            m_whyNot = QStringLiteral("the kernel has no %1").arg(QLatin1String(vfat ? "vfat" : "exfat"));
            return;
        }
        if (vfat ? makeImage(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32")})
                 : makeImage(QStringLiteral("mkfs.exfat"), {}))
            run(QStringLiteral("mount"), {QStringLiteral("-t"), QLatin1String(vfat ? "vfat" : "exfat"),
                                          QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_mountPoint});
        return;
    }
    case Kind::Ext4:
        if (makeImage(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F")}))
            run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_mountPoint});
        return;
    case Kind::Tmpfs:
        // tmpfs uses no image; its size is capped at 64m to match the images.
        run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=64m"), QStringLiteral("tmpfs"), m_mountPoint});
        return;
    }
}

bool MountedFolder::remountReadOnly()
{
    // This returns false without touching m_whyNot, which still holds the reason from
    // construction.
    if (!m_mounted)
        return false;
    if (m_fuse) {
        m_whyNot = QStringLiteral("%1 is not remounted read-only here").arg(QString::fromLatin1(name(m_kind)));
        return false;
    }
    // A mounted folder has an empty m_whyNot, so a failure here records its reason.
    return run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_mountPoint});
}
