#pragma once

// Reads a file back with EDFlib, the independent EDF+ reader of the tests. Header only:
// only test programs see EDFlib (TAMRELO_HAVE_EDFLIB).

#include <QFile>
#include <QString>

#ifdef TAMRELO_HAVE_EDFLIB

#include <edflib.h>

#include <QStringList>
#include <QVector>

#include <memory>

struct EdflibContents {
    int result = 0;       // 0, or EDFlib's error (EDFLIB_FILE_CONTAINS_FORMAT_ERRORS ...)
    int fileType = -1;
    long long records = 0;
    long long recordDuration = 0;  // 100 ns units
    QString patientCode, gender, birthdate, patientName;
    QString equipment;
    int startYear = 0, startMonth = 0, startDay = 0, startHour = 0, startMinute = 0, startSecond = 0;
    long long startSubsecond = 0;  // 100 ns units: where the data begin after startSecond
    QStringList labels;
    QStringList units;
    QVector<double> physicalMin, physicalMax;
    QVector<int> digitalMin, digitalMax;
    QVector<QVector<int>> digital;      // every sample of each data signal
    QVector<QVector<double>> physical;
    QVector<long long> onsets;          // 100 ns units from the file's first sample
    QStringList texts;
};

inline EdflibContents readWithEdflib(const QString &path)
{
    EdflibContents c;
    auto hdr = std::make_unique<edf_hdr_struct>();
    const QByteArray name = QFile::encodeName(path);
    if (edfopen_file_readonly(name.constData(), hdr.get(), EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
        c.result = hdr->filetype;
        return c;
    }
    const int handle = hdr->handle;
    c.fileType = hdr->filetype;
    c.records = hdr->datarecords_in_file;
    c.recordDuration = hdr->datarecord_duration;
    c.patientCode = QString::fromUtf8(hdr->patientcode);
    c.gender = QString::fromUtf8(hdr->gender);
    c.birthdate = QString::fromUtf8(hdr->birthdate);
    c.patientName = QString::fromUtf8(hdr->patient_name);
    c.equipment = QString::fromUtf8(hdr->equipment);
    c.startYear = hdr->startdate_year;
    c.startMonth = hdr->startdate_month;
    c.startDay = hdr->startdate_day;
    c.startHour = hdr->starttime_hour;
    c.startMinute = hdr->starttime_minute;
    c.startSecond = hdr->starttime_second;
    c.startSubsecond = hdr->starttime_subsecond;
    for (int s = 0; s < hdr->edfsignals; ++s) {
        const edf_param_struct &p = hdr->signalparam[s];
        c.labels.append(QString::fromLatin1(p.label).trimmed());
        c.units.append(QString::fromLatin1(p.physdimension).trimmed());
        c.physicalMin.append(p.phys_min);
        c.physicalMax.append(p.phys_max);
        c.digitalMin.append(p.dig_min);
        c.digitalMax.append(p.dig_max);
        const int n = int(p.smp_in_file);
        QVector<int> d(n);
        QVector<double> ph(n);
        edfseek(handle, s, 0, EDFSEEK_SET);
        if (n > 0)
            edfread_digital_samples(handle, s, n, d.data());
        edfseek(handle, s, 0, EDFSEEK_SET);
        if (n > 0)
            edfread_physical_samples(handle, s, n, ph.data());
        c.digital.append(d);
        c.physical.append(ph);
    }
    for (long long i = 0; i < hdr->annotations_in_file; ++i) {
        edf_annotation_struct a;
        edf_get_annotation(handle, int(i), &a);
        c.onsets.append(a.onset);
        c.texts.append(QString::fromUtf8(a.annotation));
    }
    edfclose_file(handle);
    return c;
}

#endif

// What is wrong with an uploaded EDF+ file: empty when it is in place and, where EDFlib is
// there to read it, a valid file whose last annotation is the closing "DataEnd".
inline QString uploadedFileProblem(const QString &path)
{
    if (!QFile::exists(path))
        return QStringLiteral("%1 is not there").arg(path);
#ifdef TAMRELO_HAVE_EDFLIB
    const EdflibContents c = readWithEdflib(path);
    if (c.result != 0)
        return QStringLiteral("EDFlib cannot read %1: error %2").arg(path).arg(c.result);
    if (c.texts.isEmpty() || c.texts.last() != QStringLiteral("DataEnd"))
        return QStringLiteral("%1 does not end in DataEnd: %2")
            .arg(path, c.texts.isEmpty() ? QStringLiteral("no annotation") : c.texts.last());
#endif
    return {};
}
