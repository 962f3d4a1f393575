/*
 * Hosts one body edge to edge over a palette-filled background, keeps the bar style values for
 * callers to read, and tells light colours from dark by their relative luminance.
 */
#include "views/widgets/widget_app_scaffold.h"

#include <QVBoxLayout>

#include <cmath>

namespace {

double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

WidgetAppScaffold::WidgetAppScaffold(const QString &key, QWidget *body, QWidget *parent)
    : QWidget(parent), m_body(body)
{
    setObjectName(key);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (body) {
        body->setParent(this);
        layout->addWidget(body);
    }
}

void WidgetAppScaffold::set(const QColor &background, const std::optional<QColor> &styleColor,
                            bool applySystemBarStyle, const std::optional<QColor> &navigationBarColor)
{
    m_styleColor = styleColor;
    m_applySystemBarStyle = applySystemBarStyle;
    m_navigationBarColor = navigationBarColor;
    // The style values above are stored even when the background is unchanged. Testing the
    // autofill flag lets the first call through, whatever colour it brings.
    if (background == m_background && autoFillBackground())
        return;
    m_background = background;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    setAutoFillBackground(true);
}

bool WidgetAppScaffold::isLightColor(const QColor &color)
{
    const double l = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    // This puts the border near L = 0.179: a grey with channels at 0.5 has L of about 0.214,
    // giving 0.070, and counts as light.
    return (l + 0.05) * (l + 0.05) > 0.0525;
}
