#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The patient and recording fields of the EDF+ headers the program writes, and the
// sensor's PDN that the recording field carries.

// "X X X X": the patient field without a profile.
extern const char *const EdfAnonymousPatient;

// "JAN" .. "DEC" (month 1 .. 12), whatever the locale; empty for another number.
QString edfMonthWord(int month);
// "05-JAN-2014".
QString edfDateText(const QDate &date);
// The date of a text of that form (upper-case month); invalid for anything else.
QDate edfDateFromText(const QString &text);

// "X <sex> <dob> <name>": EDF+ patient subfields from profile values. A sex other than
// "M" or "F", a date of birth that is not a real dd-MMM-yyyy date and an empty name are
// written as "X"; blanks inside the name become "_".
QString edfPatientField(const QString &sex, const QString &dob, const QString &name);

// The patient field from the profile in the settings file (keys "Sex", "DOB", "Name").
QString edfProfilePatientField();

// "Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042" for a recording of the sensor `pdn`
// starting at `start` (the UTC offset is the one in force at the start).
QString edfRecordingField(const QDateTime &start, int pdn);

// The patient and the recording field of a header: 80 bytes each.
constexpr int kEdfIdentificationBytes = 80;

// A recording field read from an input file with its start date replaced by `start`'s
// date; the other subfields pass through, joined by single blanks, missing ones added as
// "X". A field that is not an EDF+ recording field ("Startdate" first) becomes
// "Startdate <date> X X <its words joined by "_">". EDF+ readers refuse a file whose
// recording date differs from the header's start, so every header is written so. The
// result fits in kEdfIdentificationBytes characters: subfields before the last are
// shortened first (down to one character), then further subfields before the last are
// dropped, then the last is shortened. The text is taken to be ASCII (one byte a
// character), as the header writer makes it.
QString edfRecordingFieldWithStart(const QString &recording, const QDateTime &start);

// The patient field in valid EDF+ form: code, sex ("M", "F" or "X"), date of birth (a
// real dd-MMM-yyyy date or "X"), name, any further subfields; single blanks between
// them. Text of fewer than four words becomes the name of "X X X <words joined by "_">".
QString edfValidPatientField(const QString &patient);

// The PDN at the end of the recording field's last word: "YRVKV" with three decimal
// digits (0 .. 999) or, failing that, two hexadecimal digits (0 .. 255); 255 when none.
int pdnFromRecordingField(const QString &recording);
