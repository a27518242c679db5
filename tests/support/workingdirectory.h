#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory as the working directory for the object's lifetime (the
// settings file, tag files and default outputs go there); the previous one comes back
// afterwards.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory() : m_previous(QDir::currentPath()) { m_ok = m_dir.isValid() && QDir::setCurrent(m_dir.path()); }
    ~TemporaryWorkingDirectory() { QDir::setCurrent(m_previous); }
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory &) = delete;
    TemporaryWorkingDirectory &operator=(const TemporaryWorkingDirectory &) = delete;

    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_ok = false;
};
