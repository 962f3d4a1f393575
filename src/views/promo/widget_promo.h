#pragma once

#include "app/models/app_context.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class WidgetPromoName;
class WidgetPromoStub;
class WidgetShimmerPlaceholder;

// One promotion's page of the carousel, drawn per preset: the cover (or the
// stub picture) darkened for legibility, the tags as labels and the fitted
// name. The page is a square clipped to the bar's corner radius.
//
// The cover is taken from the image cache and held only while this page
// exists; a cover that fails is reported once through coverFailed and the
// stub picture stands in for it.
class WidgetPromo final : public QWidget
{
    Q_OBJECT
public:
    enum class Cover { stub, loading, image, failed };

    static constexpr double kPadding = 20;       // .w and .h, inside the page
    static constexpr double kIndicatorRoom = 40; // kept free below the name for the page dots
    static constexpr double kClassicFrameInset = 12;
    static constexpr double kModernCoverInset = 8;

    explicit WidgetPromo(QWidget *parent = nullptr);
    ~WidgetPromo() override;

    void setPromotion(const Promotion &promotion, bool onlyPromotion);
    const Promotion &promotion() const { return m_promotion; }
    bool isOnlyPromotion() const { return m_only; }

    Cover coverState() const;
    WidgetPromoName *nameWidget() const { return m_name; }
    // Where the tag labels stand, in page coordinates, one per tag shown.
    QList<QRectF> chipRects() const { return m_chips; }
    // What each of them shows: the tag, elided to its label.
    QList<QString> chipTexts() const { return m_chipTexts; }
    // The cover's copy at the page's size, in device pixels; empty while
    // there is none (not scaled yet, or dropped out of view).
    QSize coverPixels() const { return m_scaled.isNull() ? QSize() : m_scaledFor; }

    // The corner radius of the bar and its pages: none in modern, else the
    // configured card radius (16 when not set), scaled by .f.
    static double cornerRadius();

    Q_INVOKABLE void rebuild();
    // Does now, for the present size, what the first paint would: the name
    // fitted and the cover scaled. For a page made out of view, so the frame
    // it comes in with has nothing more to do.
    void prepare();

Q_SIGNALS:
    void coverFailed(const QString &url, const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _loadCover();
    void _onCover(const QString &url, const QImage &image, const QString &error);
    void _place();
    QRectF _coverBox() const;
    // The cover scaled to the width of `box`, once per size.
    const QPixmap &_scaledCover(const QRectF &box);
    void _paintCover(QPainter &painter, const QRectF &box);
    void _paintChips(QPainter &painter);

    Promotion m_promotion;
    bool m_only = false;
    QImage m_image;
    bool m_loading = false;
    bool m_failed = false;
    QPixmap m_scaled;
    QSize m_scaledFor;
    WidgetPromoStub *m_stub = nullptr;
    WidgetPromoName *m_name = nullptr;
    WidgetShimmerPlaceholder *m_shimmer = nullptr;
    QList<QRectF> m_chips;
    QList<QString> m_chipTexts;
};
