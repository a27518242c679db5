/*
 * Clamps the level with levelIndex, then picks one of three bands: dim violet, a hue sweep at half
 * brightness, or brightening red.
 */
#include "live/levelcolour.h"

HsvColour levelColour(double level, int upperBound)
{
    const int i = levelIndex(level, upperBound);
    HsvColour c;
    if (i < 32) {
        c.hue = 255;
        c.value = 3 * i + 32;
    } else if (i < 224) {
        c.hue = int(298.0 - 4.0 * double(i) / 3.0);
        c.value = 128;
    } else {
        c.hue = 0;
        c.value = 4 * i - 765;
    }
    return c;
}
