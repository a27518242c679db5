#include "files/wholefile.h"

#include <QSaveFile>

bool saveWholeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    // Unbuffered, so that a write the disk refuses fails here, while it can still be
    // cancelled: bytes left in the buffer would only fail in commit(), which still
    // renames the short file into place and reports success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
