#pragma once

#include "filesizelimit.h"
#include "mountedfolder.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <memory>

// A folder a file cannot be written into, for real, also by root (the tests run as root,
// and root passes every permission): a file system mounted read-only, a full one, a
// process bound on file sizes, a folder that is gone. What the system says when the write
// fails is qt_error_string(expectedError()). The bound on file sizes holds every file of
// the process from the object's making until release(): make it right before the write.
class UnwritableFolder {
public:
    enum class Kind { ReadOnlyTmpfs, ReadOnlyExt4, FullTmpfs, FileSizeBound, Gone };

    // The mount point (where there is one) is made in `workDir`, which must exist.
    UnwritableFolder(Kind kind, const QString &workDir) : m_kind(kind)
    {
        switch (kind) {
        case Kind::ReadOnlyTmpfs:
        case Kind::ReadOnlyExt4:
            m_mount = std::make_unique<MountedFolder>(
                kind == Kind::ReadOnlyTmpfs ? MountedFolder::Kind::Tmpfs : MountedFolder::Kind::Ext4, workDir);
            if (m_mount->isMounted() && m_mount->remountReadOnly())
                m_path = m_mount->path();
            else
                m_whyNot = m_mount->whyNot();
            return;
        case Kind::FullTmpfs: {
            m_mount = std::make_unique<MountedFolder>(MountedFolder::Kind::Tmpfs, workDir);
            if (!m_mount->isMounted()) {
                m_whyNot = m_mount->whyNot();
                return;
            }
            QFile filler(QDir(m_mount->path()).filePath(QStringLiteral("filler")));
            if (!filler.open(QIODevice::WriteOnly)) {
                m_whyNot = filler.errorString();
                return;
            }
            const QByteArray chunk(1 << 20, '\0');
            while (filler.write(chunk) == chunk.size()) {
            }
            filler.close();
            m_path = m_mount->path();
            return;
        }
        case Kind::FileSizeBound:
            m_limit = std::make_unique<FileSizeLimit>(0);
            if (m_limit->isSet())
                m_path = workDir;
            else
                m_whyNot = QStringLiteral("no bound on file sizes");
            return;
        case Kind::Gone:
            m_path = QDir(workDir).filePath(QStringLiteral("gone"));
            return;
        }
    }

    // Empty when the machine could not make it (whyNot() says why).
    const QString &path() const { return m_path; }
    const QString &whyNot() const { return m_whyNot; }

    int expectedError() const
    {
        switch (m_kind) {
        case Kind::ReadOnlyTmpfs:
        case Kind::ReadOnlyExt4: return EROFS;
        case Kind::FullTmpfs: return ENOSPC;
        case Kind::FileSizeBound: return EFBIG;
        case Kind::Gone: return ENOENT;
        }
        return 0;
    }

    static const char *name(Kind kind)
    {
        switch (kind) {
        case Kind::ReadOnlyTmpfs: return "tmpfs mounted read-only";
        case Kind::ReadOnlyExt4: return "ext4 image mounted read-only";
        case Kind::FullTmpfs: return "full tmpfs";
        case Kind::FileSizeBound: return "file size bound";
        case Kind::Gone: return "folder gone";
        }
        return "";
    }

    // A table column "unwritable" with a row for each kind.
    static void addRows()
    {
        QTest::addColumn<UnwritableFolder::Kind>("unwritable");
        for (Kind kind : {Kind::ReadOnlyTmpfs, Kind::ReadOnlyExt4, Kind::FullTmpfs, Kind::FileSizeBound, Kind::Gone})
            QTest::newRow(name(kind)) << kind;
    }

    // Lifts the bound on file sizes (the other kinds stay as they are): the process may
    // write its files again.
    void release() { m_limit.reset(); }

private:
    Kind m_kind;
    std::unique_ptr<MountedFolder> m_mount;
    std::unique_ptr<FileSizeLimit> m_limit;
    QString m_path;
    QString m_whyNot;
};

Q_DECLARE_METATYPE(UnwritableFolder::Kind)
