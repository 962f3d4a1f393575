#pragma once

#include "app/models/app_context.h"
#include "views/order/widget_order_item.h"
#include "views/order/widget_order_item_price_width_controller.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;
class WidgetAppDivider;
class WidgetAppIcon;
class WidgetOrderPromotions;
class WidgetOrderSummary;
class WidgetOrderText;

// The right column of the order layout: a title band with the order number
// (and the settings icon while staff asked for it), the scrolling list of
// positions, the promotion and points cards, and the summary with the total.
//
// A position the cashier removed, drawn as it last looked where it stood,
// fading out for as long as a changed position stays highlighted; then it
// deletes itself and the list closes the gap.
class WidgetOrderRemovedPosition final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    static constexpr int kFadeMs = WidgetOrderItem::kHighlightMs;

    WidgetOrderRemovedPosition(QPixmap picture, QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    void start();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    double m_opacity = 1;
    QVariantAnimation *m_fade = nullptr;
};

// rebuild() reads the current guest context and the design afresh; the home
// screen calls it on every context message, so it updates its children in
// place: rows are reused, created only when the order grows past the rows
// already there, and removed when it shrinks. After each rebuild the list
// scrolls to its end, so the position added last is in view.
//
// When the context is a later one of the order already on screen, the guest
// is shown what the cashier did: the positions that are new or changed are
// highlighted (WidgetOrderItem::flash), a removed one fades out where it
// stood, and the list scrolls to the last of them instead of its end. The
// first order shown, another order, or a rebuild with highlighting off (the
// home screen's call for a context that only catches up after the link was
// down) change the rows without a mark.
class WidgetOrder final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kTitleHeight = 80; // .h
    static constexpr int kScrollMs = 100;

    explicit WidgetOrder(bool settingsVisible = false, QWidget *parent = nullptr);
    ~WidgetOrder() override;

    bool isSettingsVisible() const { return m_settingsVisible; }
    void setSettingsVisible(bool visible);

    Q_INVOKABLE void rebuild();

    // Whether rebuild() marks what changed in the order on screen (on by
    // default). The order it shows is taken as seen either way.
    void setHighlightChanges(bool on) { m_highlightChanges = on; }
    bool highlightChanges() const { return m_highlightChanges; }
    // The removed positions still fading, top to bottom.
    QList<WidgetOrderRemovedPosition *> removedPositions() const;

    // The settings icon's action. The host opens the staff dialogs on
    // settingsRequested() (StaffSettings::open).
    void onTapSettings();

    const WidgetOrderItemPriceWidthController &priceWidthController() const { return m_controller; }
    QList<WidgetOrderItem *> rows() const { return m_rows; }
    QScrollArea *list() const { return m_list; }
    // The soft edge over the list's top while positions are hidden above.
    QWidget *topFade() const { return m_topFade; }
    // Where in the list a whole row starts (positions and the rows in them),
    // in the list's content coordinates, ascending.
    QList<int> rowStarts() const;
    WidgetOrderText *title() const { return m_title; }
    WidgetAppIcon *settingsIcon() const { return m_settings; }
    WidgetOrderPromotions *promotions() const { return m_promotions; }
    WidgetOrderSummary *summary() const { return m_summary; }

Q_SIGNALS:
    void settingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyCellWidth();
    void scrollToEnd();
    int _scrollTarget(int viewportHeight) const;
    void _alignTopRow();
    void _placeTopFade();
    QPixmap _pictureOfRow(int index) const;
    void _dropRemovedPositions();

    bool m_settingsVisible = false;
    WidgetOrderItemPriceWidthController m_controller;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_titleBar = nullptr;
    WidgetOrderText *m_title = nullptr;
    WidgetAppIcon *m_settings = nullptr;
    // Room above the list that lets its visible part start with a whole row
    // while its end stays where it was.
    QWidget *m_listGap = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_topFade = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<WidgetOrderItem *> m_rows;
    // The divider under each row; the last row's is hidden.
    QList<WidgetAppDivider *> m_dividers;
    WidgetOrderPromotions *m_promotions = nullptr;
    WidgetOrderSummary *m_summary = nullptr;
    QVariantAnimation *m_scroll = nullptr;
    bool m_scrollPending = false;
    // What the list scrolls into view after an update: the last position
    // marked as changed; none for the end of the list.
    QPointer<QWidget> m_scrollTo;
    // The order the rows show, for telling what the next context changed.
    Order m_shown;
    bool m_highlightChanges = true;
    QList<QPointer<WidgetOrderRemovedPosition>> m_removed;
    // Whether the guest has seen the list since it was last shown: only then
    // is the move to the end animated.
    bool m_listPainted = false;
};
