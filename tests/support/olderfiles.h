#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTest>

// Outputs that replace older files of theirs on a disk that fills up: every file of a
// folder as it is (hidden ones, a temporary left behind, included), older files to stand
// in the way, and the check that each file is either the older one untouched or the new
// one whole.

inline QMap<QString, QByteArray> filesOf(const QString &dir)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(dir + QLatin1Char('/') + name);
        contents[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return contents;
}

inline QByteArray olderContent(const QString &name)
{
    return "older " + name.toLatin1();
}

inline qsizetype largestSize(const QMap<QString, QByteArray> &files)
{
    qsizetype largest = 0;
    for (const QByteArray &bytes : files)
        largest = qMax(largest, bytes.size());
    return largest;
}

// The file size quota of a table row: "0 B", "8 KB", or half the largest of `whole`.
inline qsizetype quotaBytes(const QString &quota, const QMap<QString, QByteArray> &whole)
{
    return quota == QLatin1String("0 B") ? 0 : quota == QLatin1String("8 KB") ? 8192 : largestSize(whole) / 2;
}

// An older file in `dir` under each name of `names`.
inline bool writeOlderFiles(const QString &dir, const QStringList &names)
{
    for (const QString &name : names) {
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(olderContent(name)) <= 0)
            return false;
    }
    return true;
}

// `kept`: the folder that held older files of every name of `whole` (the outputs written
// without a full disk); `made`: the folder that held none, after the same conversion under
// the same file size quota. A file is replaced only by its whole new content, and exactly
// where that content fits and is made without an older file; nothing else is left.
inline void compareKeptOrWhole(const QMap<QString, QByteArray> &whole, const QMap<QString, QByteArray> &kept,
                               const QMap<QString, QByteArray> &made, qsizetype quota)
{
    QCOMPARE(kept.keys(), whole.keys());
    for (auto it = whole.begin(); it != whole.end(); ++it) {
        const QByteArray got = kept.value(it.key());
        const bool replaced = got == it.value();
        QVERIFY2(replaced || got == olderContent(it.key()), qPrintable(it.key()));
        QVERIFY2(!replaced || it.value().size() <= quota, qPrintable(it.key()));
        QCOMPARE(replaced, made.value(it.key()) == it.value());
    }
    // Without older files, a file cut short keeps what it holds, as before.
    for (auto it = made.begin(); it != made.end(); ++it) {
        QVERIFY2(whole.contains(it.key()), qPrintable(it.key()));
        QVERIFY2(it.value() == whole.value(it.key()) || it.value().size() <= quota, qPrintable(it.key()));
    }
}
