/*
 * Builds the ordered path list that COMn indexes. The list comes from TAMRELO_COM_PORTS split on
 * colons, or else from /dev names with a prefix and a numeric tail, sorted by number. It is capped
 * at kMaxComPorts.
 */
#include "platform/comports.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace {

QStringList numbered(const QString &prefix)
{
    const QDir dev(QStringLiteral("/dev"));
    const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(prefix));
    QList<QPair<qulonglong, QString>> found;
    const QStringList entries = dev.entryList(QStringList() << prefix + QLatin1Char('*'), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch())
            found.append({m.captured(1).toULongLong(), dev.filePath(name)});
    }
    // Pairs sort by number first, so ttyUSB10 follows ttyUSB2 rather than preceding it as a name
    // sort would.
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto &entry : found)
        paths.append(entry.second);
    return paths;
}

}

QStringList comPortPaths()
{
    QStringList paths;
    if (qEnvironmentVariableIsSet("TAMRELO_COM_PORTS")) {
        paths = qEnvironmentVariable("TAMRELO_COM_PORTS").split(QLatin1Char(':'));
    } else {
        paths = numbered(QStringLiteral("ttyUSB")) + numbered(QStringLiteral("ttyACM"));
    }
    if (paths.size() > kMaxComPorts)
        paths = paths.mid(0, kMaxComPorts);
    return paths;
}

QString comPortPath(int n)
{
    const QStringList paths = comPortPaths();
    // COM1 is paths[0]; zero, negatives and numbers past the list give an empty string.
    if (n < 1 || n > paths.size())
        return QString();
    return paths.at(n - 1);
}
