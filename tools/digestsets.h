#pragma once

#include <QString>

// The sets of the output digest beside the raw conversions (outputdigest.cpp). Each one
// works below `dir` (its working directory meanwhile) and prints what it did.

// The short recording of the conversions' "short" set (ten minutes of three sensors, with
// what the reader must get right) and its tag file, written into `dir`; returns its path.
QString writeTrickyRecording(const QString &dir);

// The sleep and meditation analyses over generic EDF+ files made by the raw conversion
// (a night of several hours, a meditation session, the short tricky recording), with
// the settings file of a first start; and the activity summary of the posture viewer
// that each run fills. Needs a QApplication (the viewer is a window).
void digestAnalysis(const QString &dir);

// The controller's events saved as tag files, the memory module uploaded to EDF+ and
// read out to a raw file, through the controller emulator on a pseudo-terminal.
void digestUpload(const QString &dir);
