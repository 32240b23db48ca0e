// The warrior colours: twelve hand-picked hues that stay apart for the usual
// two to a dozen warriors; warriors 13 to 36 take the same hues turned a
// little, paler (13 to 24) or more saturated (25 to 36).
#include "palette.h"

#include <cmath>
#include <cstdio>

namespace replay {
namespace {

constexpr double FIRST_HUES[12] = {210, 28, 130, 330, 48, 275, 180, 0, 90, 245, 155, 305};

double hue_of(int warrior) {
    if (warrior < 0) warrior = 0;
    return std::fmod(FIRST_HUES[warrior % 12] + 15.0 * (warrior / 12 % 3), 360.0);
}

double saturation_of(int warrior) {
    constexpr double SATURATIONS[3] = {0.75, 0.45, 0.95};
    return SATURATIONS[warrior < 0 ? 0 : warrior / 12 % 3];
}

// HSL (hue in degrees, saturation and lightness in 0..1) to 8-bit RGB.
Rgb from_hsl(double hue, double saturation, double lightness) {
    const double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
    const double h = hue / 60.0;
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1)
        r = chroma, g = x;
    else if (h < 2)
        r = x, g = chroma;
    else if (h < 3)
        g = chroma, b = x;
    else if (h < 4)
        g = x, b = chroma;
    else if (h < 5)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    const double m = lightness - chroma / 2;
    auto byte = [m](double v) { return static_cast<uint8_t>(std::lround((v + m) * 255)); };
    return {byte(r), byte(g), byte(b)};
}

int luma(Rgb c) {
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

// The colour of `hue` whose luma (0 .. 255) comes closest to `target`: blue
// hues need more lightness than yellow ones to look as bright.
Rgb with_luma(double hue, double saturation, int target) {
    double low = 0.2, high = 0.9;
    for (int i = 0; i < 24; ++i) {
        const double middle = (low + high) / 2;
        (luma(from_hsl(hue, saturation, middle)) < target ? low : high) = middle;
    }
    return from_hsl(hue, saturation, (low + high) / 2);
}

}  // namespace

Rgb written_colour(int warrior) {
    return with_luma(hue_of(warrior), saturation_of(warrior), 120);
}

Rgb executed_colour(int warrior) {
    return with_luma(hue_of(warrior), (1 + saturation_of(warrior)) / 2, 185);
}

std::string hex(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

}  // namespace replay
