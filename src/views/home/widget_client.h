#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class WidgetAppDivider;
class WidgetOrderText;
class WidgetProfileImage;

// The identified guest's card at the top of the left column: avatar,
// greeting and name, the point balance when the loyalty earns points, and
// under a divider either the loyalty's greeting message or the heading of
// the dishes recommended to the guest. Empty (zero size) without a guest.
class WidgetClient final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kTallHeight = 208;  // .h
    static constexpr double kShortHeight = 100; // .h
    static constexpr double kAvatarSize = 50;   // .f

    explicit WidgetClient(QWidget *parent = nullptr);

    Q_INVOKABLE void rebuild();

    bool isEmpty() const { return m_empty; }
    // The text under the divider; empty when none is shown.
    QString bottomText() const;
    bool showsPoints() const;
    WidgetProfileImage *avatar() const { return m_avatar; }
    WidgetOrderText *name() const { return m_name; }
    WidgetOrderText *points() const { return m_points; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The name and balance shrink no smaller than the card's message text
    // (the size the guest reads anyway) before the name takes a second line
    // or is cut. The share of the name style they are drawn at:
    double rowScale() const { return m_rowScale; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fitRow();

    bool m_empty = true;
    double m_rowScale = 1;
    QString m_nameText;
    QString m_pointsText;
    TextStyle m_nameStyle;
    QColor m_textColor;
    int m_height = 0;
    QColor m_background;
    QVBoxLayout *m_layout = nullptr;
    QHBoxLayout *m_row = nullptr;
    WidgetProfileImage *m_avatar = nullptr;
    WidgetOrderText *m_greeting = nullptr;
    WidgetOrderText *m_name = nullptr;
    WidgetAppDivider *m_pointsDivider = nullptr;
    QWidget *m_pointsColumn = nullptr;
    WidgetOrderText *m_pointsCaption = nullptr;
    WidgetOrderText *m_points = nullptr;
    WidgetAppDivider *m_divider = nullptr;
    WidgetOrderText *m_bottom = nullptr;
};
