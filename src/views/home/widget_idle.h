#pragma once

#include <QStringList>
#include <QWidget>

#include <array>

class QTimer;
class QVariantAnimation;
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
    static constexpr int kPeriodMs = 6000;
    static constexpr int kSlideMs = 500;
    static constexpr int kSettleMs = 300;
    static constexpr double kIndicatorBottom = 20;  // .h
    static constexpr double kSettingsIconSize = 32; // .w
    static constexpr double kSettingsMargin = 16;   // .w and .h

    explicit WidgetIdle(QWidget *parent = nullptr);
    ~WidgetIdle() override;

    Q_INVOKABLE void rebuild();

    // The pictures shown, the page position (fractional while sliding) and
    // the indicator's page.
    QStringList images() const { return m_images; }
    double page() const { return m_page; }
    int indicatorIndex() const { return m_index; }
    bool isAutoScrollActive() const;
    bool isSliding() const;
    QTimer *autoScrollTimer() const { return m_timer; }
    WidgetSliderIndicator *indicator() const { return m_indicator; }
    WidgetAppScaffold *scaffold() const { return m_scaffold; }
    QWidget *settingsButton() const { return m_settings; }

    // Shows or hides the settings icon.
    void setSettingsVisible(bool visible);
    bool isSettingsVisible() const { return m_settingsVisible; }

    // (Re)starts the wait for the next turn.
    void startAutoScroll();
    // One turn of the timer: slides to the next page.
    void onAutoScrollTick();
    // Jumps to a page without a slide.
    void jumpTo(double page);

    // The image index page p shows with n pictures, and the indicator index
    // for position p; 0 when there is no picture.
    static int imageIndexFor(qint64 page, int count);
    static int indicatorIndexFor(double page, int count);

Q_SIGNALS:
    // Every picture failed: the home screen shows the order layout instead.
    void imagesExhausted();
    // The settings icon was tapped; the host opens the staff dialogs.
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setPage(double page);
    void slideTo(double page, int durationMs);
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
    QTimer *m_timer = nullptr;
    QVariantAnimation *m_slide = nullptr;
    double m_page = 0;
    int m_index = 0;
    qint64 m_roundedPage = 0;
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartPage = 0;
};
