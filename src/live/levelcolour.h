#pragma once

// The colour map of display levels, as HSV: weak levels dark violet, middle levels from
// violet through blue, cyan, green and yellow to red at half brightness, strong levels
// brightening to full red. The live spectrogram and the spectrogram image use the upper
// bound 255, the training game's level zones 254. Windows turn it into a colour with
// QColor::setHsv(hue, saturation, value, alpha).
struct HsvColour {
    int hue = 0;
    int saturation = 255;
    int value = 0;
    int alpha = 255;
    bool operator==(const HsvColour &o) const
    {
        return hue == o.hue && saturation == o.saturation && value == o.value && alpha == o.alpha;
    }
};

// A level above upperBound counts as upperBound, one below 1 (or no number at all) as 1;
// otherwise the level is truncated toward zero.
HsvColour levelColour(double level, int upperBound);

// The whole level the colour is chosen by (1 .. upperBound, as above): levelColour(level, U)
// equals levelColour(levelIndex(level, U), U), so a window can keep one colour per index.
inline int levelIndex(double level, int upperBound)
{
    if (level > double(upperBound))
        return upperBound;
    if (!(level >= 1.0)) // NaN lands here too
        return 1;
    return int(level);
}
