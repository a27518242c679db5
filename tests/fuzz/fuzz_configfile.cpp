// The settings file "yrvc_cfg.txt": reading every key from a file as it comes (edited by
// hand, written elsewhere), then setting one key.
//
// Input: the whole file. The key set is chosen by the input's size among the program's
// keys and the file's own first word; its value is the first run of printable
// characters of the input (or "1").
//
// Properties: every value read is one word, without blanks; setting a key to a word
// succeeds, reads back as that word, and leaves the value of every other key as it was.

#include "fuzzcheck.h"

#include "files/configfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList programKeys()
{
    using namespace ConfigKey;
    QStringList keys;
    for (const char *key : {UserLicenseAccepted, Name, Dob, Sex, Alpha, Sigma, SleepDeltaTh2, SleepDeltaTh1,
                            SleepThetaTh, SleepSigmaTh, SleepBetaTh, SleepG1Th, MedDeltaTh2, MedThetaTh,
                            MedAlphaTh, MedSigmaTh, MedBetaTh, MedG1Th})
        keys.append(QString::fromLatin1(key));
    return keys;
}

bool isOneWord(const QString &value)
{
    for (QChar c : value)
        if (c.isSpace())
            return false;
    return true;
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    // The file lives in the working directory.
    if (!QDir::setCurrent(fuzzScratchDir()))
        fuzzFail("the scratch directory becomes the working directory", __FILE__, __LINE__);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray input = fuzzBytes(data, size);
    {
        QFile file(QString::fromLatin1(kConfigFileName));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input) == input.size());
    }

    QStringList keys = programKeys();
    const QString firstWord = QString::fromUtf8(input).section(QRegularExpression(QStringLiteral("\\s+")), 0, 0,
                                                               QString::SectionSkipEmpty);
    if (!firstWord.isEmpty() && !keys.contains(firstWord))
        keys.append(firstWord);

    QStringList values;
    for (const QString &key : std::as_const(keys)) {
        const QString value = readConfigValue(key);
        FUZZ_CHECK(isOneWord(value));
        values.append(value);
    }

    QByteArray word;
    for (char c : input) {
        if (c > 0x20 && c < 0x7F)
            word.append(c);
        else if (!word.isEmpty())
            break;
        if (word.size() == 20)
            break;
    }
    const QString value = word.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(word);
    const int chosen = int(size % size_t(keys.size()));

    FUZZ_CHECK(writeConfigValue(keys.at(chosen), value) == 0);
    for (int i = 0; i < keys.size(); ++i) {
        const QString now = readConfigValue(keys.at(i));
        FUZZ_CHECK(now == (i == chosen ? value : values.at(i)));
    }
    return 0;
}
