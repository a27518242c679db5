/*
 * Reads and writes the settings file, reopening it on every call so nothing is cached. readLines
 * splits the file on LF and drops a trailing CR. readConfigValue and writeConfigValue match a line
 * by its first whitespace-delimited word. writeLines joins the lines with CR LF and hands the
 * bytes to saveWholeFile. defaultConfigLines with writeConfigFile create a first file, while
 * writeConfigValue only edits one that already opens.
 */
#include "files/configfile.h"

#include "files/wholefile.h"

#include <QFile>
#include <QRegularExpression>

const char kConfigFileName[] = "yrvc_cfg.txt";

namespace ConfigKey {
const char UserLicenseAccepted[] = "UserLicenseAccepted";
const char Name[] = "Name";
const char Dob[] = "DOB";
const char Sex[] = "Sex";
const char Alpha[] = "Alpha";
const char Sigma[] = "Sigma";
const char SleepDeltaTh2[] = "Sleep_DeltaTH2";
const char SleepDeltaTh1[] = "Sleep_DeltaTH1";
const char SleepThetaTh[] = "Sleep_ThetaTH";
const char SleepSigmaTh[] = "Sleep_SigmaTH";
const char SleepBetaTh[] = "Sleep_BetaTH";
const char SleepG1Th[] = "Sleep_G1TH";
const char MedDeltaTh2[] = "Med_DeltaTH2";
const char MedThetaTh[] = "Med_ThetaTH";
const char MedAlphaTh[] = "Med_AlphaTH";
const char MedSigmaTh[] = "Med_SigmaTH";
const char MedBetaTh[] = "Med_BetaTH";
const char MedG1Th[] = "Med_G1TH";
}

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// The file's lines without their line ends; CR LF and LF both end a line.
bool readLines(QStringList *lines)
{
    QFile file(QString::fromLatin1(kConfigFileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    file.close();
    lines->clear();
    // A file ending in a line end splits into an empty last piece, dropped below: "a\r\nb\r\n"
    // gives a and b.
    const QList<QByteArray> raw = all.split('\n');
    for (int i = 0; i < raw.size(); ++i) {
        QByteArray line = raw.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == raw.size() - 1 && line.isEmpty())
            break;  // nothing after the last line end
        lines->append(QString::fromUtf8(line));
    }
    return true;
}

QStringList words(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Any run of white space, tabs included, splits; dropping empty parts means a leading blank
    // leaves no empty first word, so "  Alpha 9.0" starts with Alpha.
    return line.split(blanks, Qt::SkipEmptyParts);
}

QString firstWord(const QString &line)
{
    const QStringList w = words(line);
    return w.isEmpty() ? QString() : w.first();
}

// Written whole or not at all, so that a full disk or a crash never costs a setting.
int writeLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        bytes += line.toUtf8();
        bytes += kLineEnd;
    }
    return saveWholeFile(QString::fromLatin1(kConfigFileName), bytes) ? 0 : -1;
}

}

QString readConfigValue(const QString &key)
{
    QStringList lines;
    if (!readLines(&lines))
        return QString();
    for (const QString &line : std::as_const(lines)) {
        if (line.isEmpty())
            continue;
        const QStringList w = words(line);
        // The first line with the key decides: if it has no second word, the result is empty, and
        // later lines with the key are not tried.
        if (!w.isEmpty() && w.first() == key)
            return w.size() > 1 ? w.at(1).trimmed() : QString();
    }
    return QString();
}

int writeConfigValue(const QString &key, const QString &value)
{
    QStringList lines;
    if (!readLines(&lines))
        return -1;
    // Only the first word of value will be read back, since readers split on white space.
    const QString replacement = key + QLatin1Char('\t') + value;
    bool found = false;
    for (QString &line : lines) {
        // Only the first line with the key is replaced; later duplicates are written back
        // unchanged.
        if (!line.isEmpty() && firstWord(line) == key) {
            line = replacement;
            found = true;
            break;
        }
    }
    if (!found)
        lines.append(replacement);
    return writeLines(lines);
}

bool configFileExists()
{
    QFile file(QString::fromLatin1(kConfigFileName));
    // The QFile closes when it goes out of scope; a file that exists but cannot be read counts as
    // missing.
    return file.open(QIODevice::ReadOnly);
}

QStringList defaultConfigLines()
{
    auto line = [](const char *key, const char *value) {
        return QString::fromLatin1(key) + QLatin1Char('\t') + QString::fromLatin1(value);
    };
    using namespace ConfigKey;
    return {
        QString::fromLatin1(UserLicenseAccepted),
        line(Alpha, "9.0"),
        line(Sigma, "11.5"),
        line(SleepDeltaTh2, "10.5"),
        line(SleepDeltaTh1, "8.0"),
        line(SleepThetaTh, "10.0"),
        line(SleepSigmaTh, "7.0"),
        line(SleepBetaTh, "10.0"),
        line(SleepG1Th, "4.5"),
        line(MedDeltaTh2, "10.5"),
        line(MedThetaTh, "10.0"),
        line(MedAlphaTh, "8.0"),
        line(MedSigmaTh, "7.0"),
        line(MedBetaTh, "10.0"),
        line(MedG1Th, "4.5"),
    };
}

int writeConfigFile(const QStringList &lines)
{
    // As with writeConfigValue, empty entries are skipped.
    return writeLines(lines);
}
