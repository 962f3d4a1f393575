#pragma once

#include "support/libs/debug/debug_payload.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QTimer;

// The small bug icon floating at the bottom right of a screen. A tap opens
// the screen's data in the data viewer, a long press the debug screen; both
// ask for the settings PIN first (DebugAccess). Dragging the icon hides it
// until the overlay is built again.
//
// It lies over its host as a child of its own, following the host's size,
// so the screens keep their layouts.
class DebugOverlay final : public QWidget
{
    Q_OBJECT
public:
    using DataSource = std::function<std::optional<DebugPayload>()>;
    using Action = std::function<void()>;

    static constexpr int kIconSize = 32;
    static constexpr int kPadding = 8;
    static constexpr int kMargin = 12;
    static constexpr int kLongPressMs = 500;

    DebugOverlay(QWidget *host, bool enabled, QColor background, QColor iconColor, DataSource dataSource,
                 Action longPressAction);

    // The overlay as the home screen, the idle screen and the dialog frame
    // get it: shown when debugging is enabled, coloured for the preset, a
    // long press opening the debug screen. After the frame it was built in,
    // the log file is brought in line with its stored switch.
    static DebugOverlay *install(QWidget *host, DataSource dataSource);
    // The preset's colours: black for basic, white for the others, under a
    // 12 % background of the same.
    static QColor backgroundColor();
    static QColor iconColor();

    bool isEnabled() const { return m_enabled; }
    bool isIconHidden() const { return m_isHidden; }
    QColor background() const { return m_background; }
    QColor icon() const { return m_iconColor; }

    // What a tap and a long press do (the PIN first).
    void onTap();
    void onLongPress();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void drawIcon(QPainter &p) const;
    QCoro::Task<void> _openData();

    QPointer<QWidget> m_host;
    bool m_enabled;
    QColor m_background;
    QColor m_iconColor;
    DataSource m_dataSource;
    Action m_longPressAction;
    bool m_isHidden = false;
    bool m_pressed = false;
    bool m_longPressed = false;
    QPoint m_pressPos;
    QTimer *m_longPressTimer = nullptr;
    QPixmap m_drawn; // the icon as last drawn, at the widget's size
};
