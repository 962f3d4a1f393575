#pragma once

#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"

// Every padding, size, radius and font size of the guest display is a number
// in design pixels, scaled to the window when the screen is built:
//
//     using namespace NumExtensions;
//     layout->setContentsMargins(w(24), h(16), w(24), h(16));
//     font.setPixelSize(qRound(f(14)));
//
// or, for constants, the literal form: 24_w, 16_h, 14_f.
//
// Horizontal lengths use w, vertical lengths h, font sizes f. The factors are
// read on every call, never stored, so a screen rebuilt after the window
// changed picks the new ones up. Without a registered ServiceDisplayScale
// (a widget tested on its own) the numbers stay unscaled.
namespace NumExtensions {

namespace detail {
inline const ServiceDisplayScale *displayScale()
{
    if (ServiceDisplayScale::s_registered)
        return ServiceDisplayScale::s_registered;
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceDisplayScale>())
        return nullptr;
    ServiceDisplayScale::s_registered = &locator.get<ServiceDisplayScale>();
    return ServiceDisplayScale::s_registered;
}
} // namespace detail

inline double w(double designPixels)
{
    const ServiceDisplayScale *s = detail::displayScale();
    return s ? s->scaleW(designPixels) : designPixels;
}

inline double h(double designPixels)
{
    const ServiceDisplayScale *s = detail::displayScale();
    return s ? s->scaleH(designPixels) : designPixels;
}

inline double f(double designPixels)
{
    const ServiceDisplayScale *s = detail::displayScale();
    return s ? s->scaleF(designPixels) : designPixels;
}

inline namespace literals {
inline double operator""_w(long double v) { return w(static_cast<double>(v)); }
inline double operator""_w(unsigned long long v) { return w(static_cast<double>(v)); }
inline double operator""_h(long double v) { return h(static_cast<double>(v)); }
inline double operator""_h(unsigned long long v) { return h(static_cast<double>(v)); }
inline double operator""_f(long double v) { return f(static_cast<double>(v)); }
inline double operator""_f(unsigned long long v) { return f(static_cast<double>(v)); }
} // namespace literals

} // namespace NumExtensions
