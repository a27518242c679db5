/*
 * Describes the signal layout of each EDF+ file kind the program writes, and turns it into, or
 * reads it back from, the fixed-width ASCII header. buildEdfHeader looks up the kind's table,
 * reduces patient and recording to printable ASCII, and writes each field blank-padded to its
 * width, with the signal fields grouped field by field over all signals. writeEdfHeader puts that
 * on a stream, and rewriteEdfHeader overwrites it at the start of a seekable device. readEdfHeader
 * parses the same layout, taking the year from the recording field when the start field carries
 * "yy".
 */
#include "files/edfheader.h"

#include "files/edffields.h"
#include "platform/clock.h"

#include <QIODevice>
#include <QStringList>

namespace Edf {
const char *const AnnotationLabel = "EDF Annotations";
const char *const ContinuousTag = "EDF+C";
}

namespace {

// ADC samples span the whole 16-bit range at 25.6 counts per uV; the "RPeak" values are
// raw ADC counts and share that declaration. (Files of earlier versions declare the ADC as
// -800 .. 800 uV over -20480 .. 20480, the same scale; readers take both.)
const std::vector<EdfSignalSpec> kGenericSignals = {
    {"ADC", "uV", "-1280", "1279.961", -32768, 32767, 2048},
    {"Accel. X-axis", "g", "-2", "2", -32768, 32767, 32},
    {"Accel. Y-axis", "g", "-2", "2", -32768, 32767, 32},
    {"Accel. Z-axis", "g", "-2", "2", -32768, 32767, 128},
    {"Temperature", "degreeC", "-47", "241", 0, 4080, 32},
    {"Activity", "dB", "-50", "50", -32768, 32767, 32},
    {Edf::AnnotationLabel, "", "-1", "1", -32768, 32767, Edf::AnnotationSamples},
};

const std::vector<EdfSignalSpec> kHrvSignals = {
    {"RR", "mS", "0", "3276.7", 0, 32767, 256},
    {"RPeak", "uV", "-1280", "1279.961", -32768, 32767, 256},
    {"SDNN", "mS", "0", "327.67", 0, 32767, 256},
    {"HFpower", "Log", "-4", "4", -32768, 32767, 256},
    {"LHRatio", "Log", "-2", "2", -32768, 32767, 256},
    {Edf::AnnotationLabel, "", "-1", "1", -32768, 32767, Edf::AnnotationSamples},
};

std::vector<EdfSignalSpec> bandPowerSignals()
{
    static const char *const bands[] = {"M2", "M1", "G2", "G1", "UP",
                                        "Beta", "Sigma", "Alpha", "Theta", "Delta"};
    std::vector<EdfSignalSpec> table;
    for (const char *band : bands)
        table.push_back({band, "db", "-100", "100", -32768, 32767, 64});
    table.push_back({Edf::AnnotationLabel, "", "-100", "100", -32768, 32767, Edf::AnnotationSamples});
    return table;
}
const std::vector<EdfSignalSpec> kBandPowerSignals = bandPowerSignals();

// State files: a sample is the state number itself.
const std::vector<EdfSignalSpec> kHypnogramSignals = {
    {"Hypnogram", "state", "-1", "32767", -1, 32767, 8},
    {Edf::AnnotationLabel, "", "-100", "100", -32768, 32767, Edf::AnnotationSamples},
};
// As in the hypnogram, the digital and physical ranges are equal, so a stored state number is also
// its physical value.
const std::vector<EdfSignalSpec> kMeditationSignals = {
    {"Meditation", "state", "-1", "32767", -1, 32767, 8},
    {Edf::AnnotationLabel, "", "-100", "100", -32768, 32767, Edf::AnnotationSamples},
};

// Left-aligned, blank-padded or cut to exactly `width` bytes.
void appendField(QByteArray &out, const QByteArray &value, int width)
{
    // A longer value is cut rather than refused, so every field keeps its width and the offsets
    // after it stay fixed.
    const QByteArray cut = value.left(width);
    out.append(cut);
    out.append(width - cut.size(), ' ');
}

void appendField(QByteArray &out, int value, int width)
{
    appendField(out, QByteArray::number(value), width);
}

bool readBytes(QDataStream &stream, char *buffer, int size)
{
    return stream.readRawData(buffer, size) == size;
}

// Decimal integer with blanks around it allowed; anything else gives 0.
int fieldInt(const QByteArray &field)
{
    bool ok = false;
    // "  30    " gives 30; a blank field or "3.5" gives 0.
    const int value = field.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The start date in the recording field ("Startdate dd-MMM-yyyy ..."), if it has one.
QDate recordingStartDate(const QString &recording)
{
    // simplified() collapses blank runs, so the date is always the second word.
    const QStringList words = recording.simplified().split(QLatin1Char(' '));
    if (words.size() < 2 || words.first() != QLatin1String("Startdate"))
        return QDate();
    return edfDateFromText(words.at(1));
}

QDateTime parseStart(const QByteArray &field, const QString &recording)
{
    // A literal "yy" marks a start whose year does not fit two digits; day and time still come
    // from this field, and the year comes from the recording field.
    if (field.mid(6, 2) == "yy") {
        // A year after 2084 stands only in the recording field.
        const QDate day = QDate::fromString(QString::fromLatin1(field.left(6)) + QStringLiteral("2000"),
                                            QStringLiteral("dd.MM.yyyy"));
        const QTime time = QTime::fromString(QString::fromLatin1(field.mid(8)), QStringLiteral("hh.mm.ss"));
        const QDate date = recordingStartDate(recording);
        // The day was parsed with year 2000, a leap year, so "29.02.yy" passes. Day and month must
        // then match the recording's date, and a year up to LastTwoDigitYear is refused, since it
        // would have fitted two digits.
        if (!day.isValid() || !time.isValid() || !date.isValid() || date.year() <= Edf::LastTwoDigitYear
            || date.month() != day.month() || date.day() != day.day())
            return QDateTime();
        return QDateTime(date, time);
    }
    // Qt reads "yy" as 1900 + yy, so "05.01.14" first gives 1914, and a date before FirstStartYear
    // is then moved a century on.
    QDateTime start = QDateTime::fromString(QString::fromLatin1(field),
                                            QStringLiteral("dd.MM.yyhh.mm.ss"));
    if (!start.isValid())
        return start;
    // Two-digit years 85..99 are 1985..1999, 00..84 are 2000..2084.
    if (start < QDateTime(QDate(Edf::FirstStartYear, 1, 1), QTime(0, 0)))
        start = start.addYears(100);
    return start;
}

QByteArray startField(const QDateTime &start)
{
    // Inverse of parseStart; a "yy" header reads back only because edfRecordingFieldWithStart puts
    // the same start date in the recording field.
    if (start.date().year() > Edf::LastTwoDigitYear)
        return start.toString(QStringLiteral("dd.MM.")).toLatin1() + "yy"
               + start.toString(QStringLiteral("hh.mm.ss")).toLatin1();
    return start.toString(QStringLiteral("dd.MM.yyhh.mm.ss")).toLatin1();
}

} // namespace

const std::vector<EdfSignalSpec> &edfSignalTable(EdfFileKind kind)
{
    switch (kind) {
    case EdfFileKind::Generic: return kGenericSignals;
    case EdfFileKind::Hrv: return kHrvSignals;
    case EdfFileKind::BandPower: return kBandPowerSignals;
    case EdfFileKind::Hypnogram: return kHypnogramSignals;
    case EdfFileKind::Meditation: return kMeditationSignals;
    }
    // Reached only for a value outside the enumerators, for which the generic table stands in.
    return kGenericSignals;
}

int edfHeaderBytes(EdfFileKind kind)
{
    return Edf::FixedHeaderBytes + Edf::SignalHeaderBytes * int(edfSignalTable(kind).size());
}

int edfRecordBytes(EdfFileKind kind)
{
    int samples = 0;
    for (const EdfSignalSpec &signal : edfSignalTable(kind))
        samples += signal.samplesPerRecord;
    // Every signal, the annotation area included, is stored as 16-bit samples, hence two bytes
    // each.
    return 2 * samples;
}

QByteArray edfHeaderText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        // Every other UTF-16 unit becomes '_', so the result converts to and from Latin-1
        // unchanged, with one byte per character, as edfRecordingFieldWithStart assumes.
        if (c >= 0x20 && c <= 0x7E) {
            out.append(char(c));
        } else {
            out.append('_');
            // One "_" per character, not per half of a surrogate pair.
            if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate())
                ++it;
        }
    }
    return out;
}

bool edfStartWritable(const QDateTime &start)
{
    return start.isValid() && start.date().year() >= Edf::FirstStartYear
           && start.date().year() <= Edf::LastStartYear;
}

QByteArray buildEdfHeader(EdfFileKind kind, const QString &patient, const QString &recording,
                          const QDateTime &start, int recordCount)
{
    // The empty result is the failure that writeEdfHeader checks for.
    if (!edfStartWritable(start))
        return QByteArray();
    const std::vector<EdfSignalSpec> &table = edfSignalTable(kind);
    const int ns = int(table.size());
    QByteArray out;
    out.reserve(edfHeaderBytes(kind));

    appendField(out, "0", 8);
    // Printable ASCII first, then the EDF+ subfield structure on that text.
    appendField(out, edfValidPatientField(QString::fromLatin1(edfHeaderText(patient))).toLatin1(),
                kEdfIdentificationBytes);
    appendField(out, edfRecordingFieldWithStart(QString::fromLatin1(edfHeaderText(recording)), start).toLatin1(),
                kEdfIdentificationBytes);
    appendField(out, startField(start), 16);
    // Computed from the same table as the signal rows below; readEdfHeader ignores this field.
    appendField(out, edfHeaderBytes(kind), 8);
    appendField(out, Edf::ContinuousTag, 44);
    appendField(out, recordCount, 8);
    appendField(out, Edf::RecordSeconds, 8);
    appendField(out, ns, 4);

    // Each field is stored for all signals before the next field begins, so there is one loop per
    // field, in the order readEdfHeader reads them back.
    for (const EdfSignalSpec &s : table)
        appendField(out, s.label, 16);
    for (int i = 0; i < ns; ++i)
        appendField(out, QByteArray(), 80);  // transducer
    for (const EdfSignalSpec &s : table)
        appendField(out, s.unit, 8);
    for (const EdfSignalSpec &s : table)
        appendField(out, s.physicalMin, 8);
    for (const EdfSignalSpec &s : table)
        appendField(out, s.physicalMax, 8);
    for (const EdfSignalSpec &s : table)
        appendField(out, s.digitalMin, 8);
    for (const EdfSignalSpec &s : table)
        appendField(out, s.digitalMax, 8);
    for (int i = 0; i < ns; ++i)
        appendField(out, QByteArray(), 80);  // prefiltering
    for (const EdfSignalSpec &s : table)
        appendField(out, s.samplesPerRecord, 8);
    for (int i = 0; i < ns; ++i)
        appendField(out, QByteArray(), 32);  // reserved
    return out;
}

int writeEdfHeader(QDataStream &stream, EdfFileKind kind, const QString &patient,
                   const QString &recording, const QDateTime &start, int recordCount)
{
    const QByteArray header = buildEdfHeader(kind, patient, recording, start, recordCount);
    if (header.isEmpty())
        return -1;
    // Gives 0 only when every byte was written, else -1.
    return stream.writeRawData(header.constData(), int(header.size())) == header.size() ? 0 : -1;
}

int writeGenericEdfHeader(QDataStream &stream, const QString &patient, const QString &recording,
                          const QDateTime &start, int recordCount)
{
    return writeEdfHeader(stream, EdfFileKind::Generic, patient, recording, start, recordCount);
}

int writeHrvEdfHeader(QDataStream &stream, const QString &patient, const QString &recording,
                      const QDateTime &start, int recordCount)
{
    return writeEdfHeader(stream, EdfFileKind::Hrv, patient, recording, start, recordCount);
}

int writeBandPowerEdfHeader(QDataStream &stream, const QString &patient, const QString &recording,
                            const QDateTime &start, int recordCount)
{
    return writeEdfHeader(stream, EdfFileKind::BandPower, patient, recording, start, recordCount);
}

int rewriteEdfHeader(QDataStream &stream, EdfFileKind kind, const QString &patient, const QString &recording,
                     const QDateTime &start, int recordCount)
{
    QIODevice *device = stream.device();
    if (!device || device->isSequential() || !edfStartWritable(start))
        return -1;
    // The current end is saved so that, after the header at offset 0 is overwritten, the position
    // returns there and later appends continue after the data.
    const qint64 end = device->size();
    if (!device->seek(0))
        return -1;
    const bool written = writeEdfHeader(stream, kind, patient, recording, start, recordCount) == 0
                         && stream.status() == QDataStream::Ok;
    // The seek back is tried even after a failed write; either failure gives -1.
    return device->seek(end) && written ? 0 : -1;
}

QString utcOffsetString(const QDateTime &at)
{
    // An invalid time falls back to the current time from Clock.
    const QDateTime moment = at.isValid() ? at : Clock::now();
    int minutes = moment.toLocalTime().offsetFromUtc() / 60;
    QString text = QStringLiteral("UTC");
    if (minutes < 0) {
        text += QLatin1Char('-');
        minutes = -minutes;
    } else {
        text += QLatin1Char('+');
    }
    // Rounds the magnitude to the nearest quarter hour: 332 minutes give (339 / 15) x 15 = 330, or
    // "UTC+05:30". The sign is taken off first, so negative offsets round the same way.
    const int quarters = ((minutes + 7) / 15) * 15;
    return text + QStringLiteral("%1:%2")
                      .arg(quarters / 60, 2, 10, QLatin1Char('0'))
                      .arg(quarters % 60, 2, 10, QLatin1Char('0'));
}

int readEdfHeader(QDataStream &stream, EdfHeader *header)
{
    *header = EdfHeader();
    char fixed[Edf::FixedHeaderBytes];
    if (!readBytes(stream, fixed, Edf::FixedHeaderBytes))
        return -1;
    const QByteArray bytes(fixed, Edf::FixedHeaderBytes);
    // The version must be "0" followed by seven blanks, exactly as buildEdfHeader writes it.
    if (bytes.mid(0, 8) != QByteArray("0       "))
        return -1;
    header->patient = QString::fromLatin1(bytes.mid(8, 80));
    header->recording = QString::fromLatin1(bytes.mid(88, 80));
    // The recording field at bytes 88..167 is read before the start field at 168..183, since
    // parseStart may need its date.
    header->start = parseStart(bytes.mid(168, 16), header->recording);
    if (!header->start.isValid())
        return -1;
    // bytes 184..191: header bytes, not used
    QByteArray reserved(Edf::ContinuousTag);
    reserved.append(44 - reserved.size(), ' ');
    // Only continuous EDF+ is read: the reserved field must be "EDF+C" blank-padded to 44 bytes.
    if (bytes.mid(192, 44) != reserved)
        return -1;
    // Malformed counts become 0 through fieldInt rather than failing; only the signal count is
    // range-checked.
    header->recordCount = fieldInt(bytes.mid(236, 8));
    header->recordSeconds = fieldInt(bytes.mid(244, 8));
    header->signalCount = fieldInt(bytes.mid(252, 4));
    const int ns = header->signalCount;
    // Bounded before the signal table is read or any vector sized from it.
    if (ns < 1 || ns > Edf::MaxReadableSignals)
        return -1;

    // Sized for the most signals allowed; the bound above keeps the read of ns signal headers
    // inside it.
    char table[Edf::SignalHeaderBytes * Edf::MaxReadableSignals];
    if (!readBytes(stream, table, Edf::SignalHeaderBytes * ns))
        return -1;
    const char *p = table;
    // p walks the table once, and each call consumes one field for all ns signals, so the calls
    // must keep the header's field order; the trailing reserved field is not parsed.
    auto texts = [&](QVector<QString> &field, int width) {
        for (int i = 0; i < ns; ++i, p += width)
            field.append(QString::fromLatin1(p, width));
    };
    auto numbers = [&](QVector<int> &field) {
        for (int i = 0; i < ns; ++i, p += 8)
            field.append(fieldInt(QByteArray(p, 8)));
    };
    texts(header->labels, 16);
    texts(header->transducers, 80);
    texts(header->units, 8);
    numbers(header->physicalMin);
    numbers(header->physicalMax);
    numbers(header->digitalMin);
    numbers(header->digitalMax);
    texts(header->prefilters, 80);
    numbers(header->samplesPerRecord);
    return 0;
}
