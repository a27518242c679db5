#include "files/rrtext.h"

#include "platform/prompt.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

const char RrExistsTitle[] = "Out RR File Exists";
const char RrExistsText[] = "Out RR file already exists in selected directory.";
const char RrExistsQuestion[] = "Do you want to overwrite?";

// "s.mmm" of a sample count: whole seconds by integer division, milliseconds from the
// quotient in extended precision with fs as a float, truncated toward zero.
void appendSeconds(QByteArray &out, qint64 samples, int fs)
{
    const qint64 seconds = samples / fs;
    const long double ms = std::trunc((long double)samples / (long double)float(fs) * 1000.0L);
    const qint64 millis = qint64(std::fmod(ms, 1000.0L));
    char buf[48];
    const int len = std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(seconds),
                                  static_cast<long long>(millis));
    out.append(buf, len);
}

}

QByteArray rrText(const QVector<int> &peaks, int fs)
{
    QByteArray out;
    if (fs <= 0)
        return out;
    for (qsizetype i = 1; i < peaks.size(); ++i) {
        appendSeconds(out, peaks[i], fs);
        out += ' ';
        appendSeconds(out, qint64(peaks[i]) - peaks[i - 1], fs);
        out += '\n';
    }
    return out;
}

int writeRrText(const QString &path, const QVector<int> &peaks, int fs, QObject *parent)
{
    if (fs <= 0)
        return RrTextFailed;
    if (QFileInfo::exists(path)) {
        Prompt::MessageRequest question;
        question.title = QString::fromLatin1(RrExistsTitle);
        question.text = QString::fromLatin1(RrExistsText);
        question.informativeText = QString::fromLatin1(RrExistsQuestion);
        question.buttons = Prompt::Ok | Prompt::Cancel;
        question.parent = parent;
        if (Prompt::message(question) != Prompt::Ok)
            return RrTextDeclined;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return RrTextFailed;
    const QByteArray text = rrText(peaks, fs);
    const bool ok = file.write(text) == text.size() && file.flush();
    file.close();
    return ok && file.error() == QFileDevice::NoError ? RrTextWritten : RrTextFailed;
}
