/*
 * Measures how well two colours stand out from each other and shifts a colour's lightness until it
 * reads on a background. readable() drives the rest: ratio() judges a colour, toOklch() splits it
 * into lightness, chroma and hue, and fromOklch() rebuilds each trial. The trials are judged after
 * rounding to 8-bit channels, so the colour handed back is exactly the one that was measured.
 * Nothing is kept between calls.
 */
#include "support/utils/utils_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using Rgb = std::array<double, 3>; // linear light, 0..1 when it can be shown

double toLinear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double toEncoded(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// The weights add up to 1, so black gives 0 and white 1.
double luminance(const QColor &color)
{
    return 0.2126 * toLinear(color.redF()) + 0.7152 * toLinear(color.greenF()) + 0.0722 * toLinear(color.blueF());
}

// OKLab to linear sRGB (Björn Ottosson's matrices).
Rgb linearOf(double lightness, double a, double b)
{
    // Cubing undoes the cube roots taken in toOklch(). The channels that come out may lie outside
    // 0..1 when the screen cannot show the colour.
    const double l = std::pow(lightness + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(lightness - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(lightness - 0.0894841775 * a - 1.2914855480 * b, 3);
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

bool shownAsIs(const Rgb &rgb)
{
    // Rounding in the matrices can push a channel a hair past 0 or 1; that must not count as a
    // colour the screen cannot show.
    constexpr double slack = 1e-7;
    return std::ranges::all_of(rgb, [](double v) { return v >= -slack && v <= 1 + slack; });
}

// Takes the chroma apart from lch, whose own chroma is not read, so that fromOklch() can try
// smaller ones at a fixed lightness and hue.
Rgb linearOf(const UtilsContrast::Oklch &lch, double chroma)
{
    const double angle = lch.hue * std::numbers::pi / 180.0;
    return linearOf(lch.lightness, chroma * std::cos(angle), chroma * std::sin(angle));
}

} // namespace

double UtilsContrast::ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, equal
    // colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

UtilsContrast::Oklch UtilsContrast::toOklch(const QColor &color)
{
    const double r = toLinear(color.redF());
    const double g = toLinear(color.greenF());
    const double b = toLinear(color.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double labA = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double labB = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    const double chroma = std::hypot(labA, labB);
    // A grey's a and b are rounding noise: no hue to keep.
    if (chroma < 1e-5)
        return {lightness, 0, 0};
    // atan2 answers in -180..180; a hue of -90 is stored as 270.
    double hue = std::atan2(labB, labA) * 180.0 / std::numbers::pi;
    if (hue < 0)
        hue += 360;
    return {lightness, chroma, hue};
}

QColor UtilsContrast::fromOklch(const Oklch &lch)
{
    const double lightness = std::clamp(lch.lightness, 0.0, 1.0);
    const Oklch clamped{lightness, std::max(0.0, lch.chroma), lch.hue};
    Rgb rgb = linearOf(clamped, clamped.chroma);
    if (!shownAsIs(rgb)) {
        // The most chroma of this hue the screen can show at this lightness.
        double low = 0;
        double high = clamped.chroma;
        // Halving keeps low at a chroma that can be shown (0 is a plain grey) and high at one that
        // cannot, so low is the one to use afterwards. Lowering chroma keeps the hue, which
        // clipping single channels would shift.
        for (int i = 0; i < 32; ++i) {
            const double mid = (low + high) / 2;
            (shownAsIs(linearOf(clamped, mid)) ? low : high) = mid;
        }
        rgb = linearOf(clamped, low);
    }
    const auto channel = [](double linear) { return qRound(255 * toEncoded(std::clamp(linear, 0.0, 1.0))); };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

QColor UtilsContrast::readable(const QColor &preferred, const QColor &background, double least)
{
    if (ratio(preferred, background) >= least)
        return preferred;
    const Oklch own = toOklch(preferred);
    QColor best;
    // Larger than the distance between two lightnesses in 0..1, so the first side that reads is
    // taken.
    double bestMove = 2;
    // Darker toward black, lighter toward white: past the background's own
    // lightness the ratio only grows, so the lightnesses that read form one
    // stretch at the far end, and its near edge is found by halving.
    for (const double end : {0.0, 1.0}) {
        const auto at = [&own](double lightness) { return fromOklch({lightness, own.chroma, own.hue}); };
        if (ratio(at(end), background) < least)
            continue;
        // reads holds only lightnesses that were measured to pass, so stopping after 24 halvings
        // still gives a readable colour. From 0.6 toward black the first trial is 0.3; if it
        // passes, the next is 0.45.
        double fails = own.lightness;
        double reads = end;
        for (int i = 0; i < 24; ++i) {
            const double mid = (fails + reads) / 2;
            (ratio(at(mid), background) >= least ? reads : fails) = mid;
        }
        if (std::abs(reads - own.lightness) < bestMove) {
            bestMove = std::abs(reads - own.lightness);
            best = at(reads);
        }
    }
    // Still invalid means that neither end reached the ratio with this hue.
    if (!best.isValid()) {
        const QColor black(Qt::black);
        const QColor white(Qt::white);
        best = ratio(black, background) >= ratio(white, background) ? black : white;
    }
    // The rebuilt colours are opaque, so the alpha is put back here.
    best.setAlpha(preferred.alpha());
    return best;
}
