#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The page frame of the home and idle screens: a body on a background
// colour. When asked, it also works out the system bar style the platform
// should use around it: light icons on a dark colour, dark ones on a light
// colour. A desktop panel has no system bars, so there the style is only
// kept for whoever asks.
class WidgetAppScaffold final : public QWidget
{
    Q_OBJECT
public:
    WidgetAppScaffold(const QString &key, QWidget *body, QWidget *parent = nullptr);

    QWidget *body() const { return m_body; }
    // Sets the colours and the flag; setting the same values does nothing.
    void set(const QColor &background, const std::optional<QColor> &styleColor = std::nullopt,
             bool applySystemBarStyle = false, const std::optional<QColor> &navigationBarColor = std::nullopt);

    QColor background() const { return m_background; }
    // Whether icons drawn over the style colour should be dark.
    bool wantsDarkIcons() const { return isLightColor(m_styleColor.value_or(m_background)); }
    bool appliesSystemBarStyle() const { return m_applySystemBarStyle; }
    std::optional<QColor> navigationBarColor() const { return m_navigationBarColor; }

    // Light by relative luminance L: (L + 0.05)^2 > 0.0525.
    static bool isLightColor(const QColor &color);

private:
    QWidget *m_body = nullptr;
    QColor m_background;
    std::optional<QColor> m_styleColor;
    std::optional<QColor> m_navigationBarColor;
    bool m_applySystemBarStyle = false;
};
