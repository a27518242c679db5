#pragma once

// The live beat analysis as it was before a lost rhythm's own samples were searched again,
// kept as a reference for tests: a 528-sample buffer tracked by the R-peak detector, the
// next buffer after a beat starting 16 samples behind it, and a buffer without a beat
// thrown away so that the detector's own search starts on the samples that follow.

#include <QVector>
#include <QtGlobal>

// The beats found in the samples the beat analysis takes, as indices of those samples.
QVector<qint64> earlierSearchBeats(const QVector<short> &samples);
