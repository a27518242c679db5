#pragma once

// HRV feature levels computed the plain way (a DFT in double precision), for tests of the
// feature computation and of the HRV writers.

#include <QVector>

namespace HrvReference {

struct Levels {
    int sdnn = 0;
    int hf = 0;
    int lh = 0;
    double lf = 0;  // band powers
    double hfPower = 0;
};

// The levels of the window of 4096 entries from entry w (zeros past the end of rr);
// previousLh is the ratio level kept when LF + HF = 0.
Levels direct(const QVector<short> &rr, int w, int previousLh = 0);

// An RR series around 800 ms (0.1 ms per count, 32 entries a second) with a respiratory
// swing at 0.25 Hz and a slower one at 0.1 Hz.
QVector<short> modulatedRr(int entries, double hfAmplitude = 300, double lfAmplitude = 200);

} // namespace HrvReference
