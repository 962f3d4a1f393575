#pragma once

#include <QColor>

// Keeps a text readable on what lies behind it without giving up the brand's
// colour: a colour that does not stand out enough is made lighter or darker,
// in a perceptual space (OKLCH), keeping its hue, only as far as needed.
// Only where no lightness of that hue reads does black or white stand in.
//
//     const QColor ink = UtilsContrast::readable(brandRed, panel, 4.5);
//
// Pure functions of the colours: the same pair gives the same answer on every
// screen and window size.
class UtilsContrast final
{
public:
    // A colour in OKLCH: perceived lightness 0..1, chroma (0 for greys) and
    // hue angle in degrees 0..360.
    struct Oklch {
        double lightness = 0;
        double chroma = 0;
        double hue = 0;
    };

    // The contrast ratio of two colours (1 to 21), as accessibility guidelines
    // measure it; alpha is not looked at.
    static double ratio(const QColor &a, const QColor &b);

    // `preferred` when its ratio to `background` is at least `least`.
    // Otherwise the same hue at the nearest lightness that reaches `least`
    // (its chroma cut where the lightness leaves no room for it on screen),
    // the side of the background that needs the smaller move winning; black
    // or white, whichever stands out more, when no lightness reaches it.
    // The alpha of `preferred` is kept.
    static QColor readable(const QColor &preferred, const QColor &background, double least);

    static Oklch toOklch(const QColor &color);
    // The sRGB colour of `lch`, its chroma cut until it can be shown.
    static QColor fromOklch(const Oklch &lch);
};
