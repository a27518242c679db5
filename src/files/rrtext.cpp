#include "files/rrtext.h"

#include "files/wholefile.h"
#include "platform/prompt.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

const char RrExistsTitle[] = "Out RR File Exists";
const char RrExistsText[] = "Out RR file already exists in selected directory.";
const char RrExistsQuestion[] = "Do you want to overwrite?";

// "s.mmm" of a sample count: whole seconds by integer division, milliseconds from the
// quotient in extended precision with fs as a float, truncated toward zero.
void appendSecondsInExtendedPrecision(QByteArray &out, qint64 samples, int fs)
{
    const qint64 seconds = samples / fs;
    const long double ms = std::trunc((long double)samples / (long double)float(fs) * 1000.0L);
    const qint64 millis = qint64(std::fmod(ms, 1000.0L));
    char buf[48];
    const int len = std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(seconds),
                                  static_cast<long long>(millis));
    out.append(buf, len);
}

// Sample counts the integer form below takes: with fs a power of two up to 2^24, a count
// of 0 .. 2^40 divided by fs is a binary fraction of at most 40 significant bits, and its
// product with 1000 one of at most 50; both are exact in a long double (and a double), so
// the truncated product is samples * 1000 / fs in integers.
constexpr qint64 kExactSamples = qint64(1) << 40;

bool integerFormFits(qint64 samples, int fs)
{
    return samples >= 0 && samples < kExactSamples && fs <= (1 << 24) && (fs & (fs - 1)) == 0;
}

// The same text as appendSecondsInExtendedPrecision for the counts integerFormFits takes.
char *writeSeconds(char *to, qint64 samples, int fs)
{
    qint64 seconds = samples / fs;
    const int millis = int(samples * 1000 / fs % 1000);
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + seconds % 10);
        seconds /= 10;
    } while (seconds > 0);
    while (n > 0)
        *to++ = digits[--n];
    *to++ = '.';
    *to++ = char('0' + millis / 100);
    *to++ = char('0' + millis / 10 % 10);
    *to++ = char('0' + millis % 10);
    return to;
}

void appendSeconds(QByteArray &out, qint64 samples, int fs)
{
    if (!integerFormFits(samples, fs)) {
        appendSecondsInExtendedPrecision(out, samples, fs);
        return;
    }
    char buf[32];
    out.append(buf, writeSeconds(buf, samples, fs) - buf);
}

}

QByteArray rrText(const QVector<int> &peaks, int fs)
{
    QByteArray out;
    if (fs <= 0)
        return out;
    // A line of a day's peaks takes about 16 bytes: sized once.
    out.reserve(qMax<qsizetype>(0, peaks.size() - 1) * 17);
    for (qsizetype i = 1; i < peaks.size(); ++i) {
        appendSeconds(out, peaks[i], fs);
        out += ' ';
        appendSeconds(out, qint64(peaks[i]) - peaks[i - 1], fs);
        out += '\n';
    }
    return out;
}

bool rrTextOverwriteAllowed(const QString &path, QObject *parent)
{
    if (!QFileInfo::exists(path))
        return true;
    Prompt::MessageRequest question;
    question.title = QString::fromLatin1(RrExistsTitle);
    question.text = QString::fromLatin1(RrExistsText);
    question.informativeText = QString::fromLatin1(RrExistsQuestion);
    question.buttons = Prompt::Ok | Prompt::Cancel;
    question.parent = parent;
    return Prompt::message(question) == Prompt::Ok;
}

bool writeRrTextTo(QIODevice &device, const QVector<int> &peaks, int fs)
{
    if (fs <= 0)
        return false;
    const QByteArray text = rrText(peaks, fs);
    return device.write(text) == text.size();
}

int writeRrText(const QString &path, const QVector<int> &peaks, int fs, QObject *parent, QString *reason)
{
    if (fs <= 0)
        return RrTextFailed;
    const bool exists = QFileInfo::exists(path);
    if (exists && !rrTextOverwriteAllowed(path, parent))
        return RrTextDeclined;
    WholeFile file(path);
    if (file.open() && file.finish(writeRrTextTo(file.file(), peaks, fs), exists))
        return RrTextWritten;
    if (reason)
        *reason = file.errorString();
    return RrTextFailed;
}
