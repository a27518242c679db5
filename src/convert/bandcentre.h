#pragma once

#include <QString>

// The rule for a band centre the user types (Alpha and Sigma, in Hz): the nearest half
// hertz from its hundredths, quarter points rounded up (9.24 gives 9, 9.25 gives 9.5,
// 9.75 gives 10). Text that is no number counts as 0. A result outside 0 .. 40 Hz, and
// a value that is not finite, gives defaultHz. Shared by the conversion options and the
// biofeedback window.
float bandCentreFromText(const QString &text, float defaultHz);
float roundBandCentre(double hz, float defaultHz);

// How a centre is written back into its field: "9", "11.5".
QString bandCentreText(float hz);
