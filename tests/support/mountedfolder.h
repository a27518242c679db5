#pragma once

#include <QString>

// A folder on a file system of its own, mounted for the test that makes it, as a user's
// USB stick or share is: FAT and exFAT through FUSE (fusefat, exfat-fuse), NTFS through
// ntfs-3g, or the kernel's vfat, exfat and ext4 on a loop image, or a tmpfs. Where the
// machine cannot mount it (a tool or /dev/fuse missing, a kernel without that file
// system, no right to mount) it is not mounted, and whyNot() says why, for the test to
// skip with. Unmounted, with its loop device given back, when it goes.
class MountedFolder {
public:
    enum class Kind { FuseFat, FuseExfat, Ntfs3g, KernelVfat, KernelExfat, Ext4, Tmpfs };

    // The image and the mount point are made in `workDir`, which must exist.
    MountedFolder(Kind kind, const QString &workDir);
    ~MountedFolder();
    MountedFolder(const MountedFolder &) = delete;
    MountedFolder &operator=(const MountedFolder &) = delete;

    bool isMounted() const { return m_mounted; }
    // The mount point: the folder on the file system.
    const QString &path() const { return m_mountPoint; }
    const QString &whyNot() const { return m_whyNot; }

    static const char *name(Kind kind);

    // Mounts the file system again read-only, as a write-protected stick or share is:
    // every write is refused (EROFS), also to root. False, with whyNot() saying why, when
    // the machine cannot.
    bool remountReadOnly();

private:
    bool run(const QString &program, const QStringList &arguments);
    bool needProgram(const QString &program);
    bool makeImage(const QString &format, const QStringList &arguments);
    void mount();

    Kind m_kind;
    QString m_workDir;
    QString m_image;
    QString m_mountPoint;
    QString m_loopDevice;  // attached here, for exfat-fuse as root
    QString m_whyNot;
    bool m_mounted = false;
    bool m_fuse = false;
};
