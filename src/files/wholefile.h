#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Replaces the file at `path` by `bytes` through a temporary file beside it, renamed
// into place only once every byte has reached that file: a full disk or a crash leaves
// the file that was there as it was (or no file). In a directory that takes no new
// file, an existing writable file is written in place instead (a full disk then cuts
// it short, as there is nowhere else to write). `mode` adds open flags (QIODevice::Text).
// False when the file could not be written whole.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::NotOpen);
