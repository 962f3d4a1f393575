#pragma once

#include <QStringList>
#include <QWidget>

#include <array>

class CarouselPager;
class WidgetAppIcon;
class WidgetAppScaffold;
class WidgetNetworkImage;
class WidgetSliderIndicator;

// Between orders: the terminal's greeting pictures, full screen, one after
// another without end, turning every kPeriodMs with a slide, and the page
// indicator at the bottom. A guest may swipe (touch or mouse drag); the wait
// then starts again. A picture that fails to load is recorded with the
// context service and left out from then on.
//
// Staff reach the settings as on the order screen: a double tap anywhere
// (the home screen toggles it) shows the settings icon in the top corner.
//
// The pages run forward from page 0 without end (page n shows picture
// n mod count); a swipe back on page 0 does nothing. rebuild() re-reads the
// usable pictures; the pages and the indicator are reused. The timer and any
// slide stop while the screen is hidden; when it comes back (after an order)
// it starts over at the first picture with the whole wait before it.
class WidgetIdle final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kIndicatorBottom = 20;  // .h
    static constexpr double kSettingsIconSize = 32; // .w
    static constexpr double kSettingsMargin = 16;   // .w and .h

    explicit WidgetIdle(QWidget *parent = nullptr);
    ~WidgetIdle() override;

    Q_INVOKABLE void rebuild();

    // The pictures shown and the pages' position, timer and swipe.
    QStringList images() const { return m_images; }
    CarouselPager *pager() const { return m_pager; }
    WidgetSliderIndicator *indicator() const { return m_indicator; }
    WidgetAppScaffold *scaffold() const { return m_scaffold; }
    QWidget *settingsButton() const { return m_settings; }

    // Shows or hides the settings icon.
    void setSettingsVisible(bool visible);
    bool isSettingsVisible() const { return m_settingsVisible; }

Q_SIGNALS:
    // Every picture failed: the home screen shows the order layout instead.
    void imagesExhausted();
    // The settings icon was tapped; the host opens the staff dialogs.
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placePages();
    void placeSettings();
    void onImageFailed(const QString &url, const QString &error);

    QStringList m_images;
    WidgetAppScaffold *m_scaffold = nullptr;
    QWidget *m_body = nullptr;
    // Two pages are enough: at most the current one and its neighbour are
    // in view, also while sliding or dragging.
    std::array<WidgetNetworkImage *, 2> m_pages{};
    WidgetSliderIndicator *m_indicator = nullptr;
    QWidget *m_settings = nullptr;
    WidgetAppIcon *m_settingsIcon = nullptr;
    bool m_settingsVisible = false;
    CarouselPager *m_pager = nullptr;
};
