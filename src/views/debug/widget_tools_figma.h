#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class EventBusSubscriberBase;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

// The layout overlay: while it is switched on, the Figma frame loaded by
// ToolsFigma lies half transparent over every screen of the window, with a
// panel at the bottom to shift it up and down and change its transparency.
//
// It covers its host (the root window) as a layer of its own, under the busy
// overlay and above the notifications, and lets every touch through to the
// screens except on its panel and the button that brings the panel back.
// The guest display is laid out for a landscape window, so the frame is drawn
// across the window's full width and the screens keep their size.
class WidgetToolsFigma final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMinOffset = -2000;
    static constexpr double kMaxOffset = 4000;
    static constexpr double kTapStep = 0.1;
    static constexpr double kRepeatStep = 0.2;
    static constexpr int kHoldMs = 500;
    static constexpr int kRepeatMs = 15;

    // `keepAbove`: the host's layer that stays on top of the overlay.
    WidgetToolsFigma(QWidget *host, QWidget *keepAbove);
    ~WidgetToolsFigma() override;

    double topOffset() const { return m_topOffset; }
    void setTopOffset(double value);
    double alpha() const { return m_alpha; }
    void setAlpha(double value);
    bool isPanelShown() const { return m_panelShown; }
    void setPanelShown(bool shown);
    // The frame as decoded; null when none is loaded.
    const QImage &frame() const { return m_frame; }
    // Where the frame is drawn, in the overlay's coordinates.
    QRect frameRect() const;

    // Null while the overlay is off.
    QWidget *panel() const { return m_panel; }
    QPushButton *showPanelButton() const { return m_showPanel; }
    QPushButton *plusButton() const { return m_plus; }
    QPushButton *minusButton() const { return m_minus; }
    QLabel *statusLabel() const { return m_status; }
    QProgressBar *loadingIndicator() const { return m_loading; }

    // What the "+" and "−" buttons do; the buttons' press and release run them.
    void pressStep(int direction);
    void releaseStep();

    Q_INVOKABLE void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanel();
    void place();
    void restack();
    void syncControls();

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_keepAbove;
    std::shared_ptr<EventBusSubscriberBase> m_subscription;
    QImage m_frame;
    QByteArray m_frameBytes;
    double m_topOffset = 0;
    double m_alpha = 0.7;
    bool m_panelShown = true;
    int m_direction = 1;
    QTimer *m_pressTimer = nullptr;
    QTimer *m_repeatTimer = nullptr;

    QWidget *m_panel = nullptr;
    QPushButton *m_showPanel = nullptr;
    QProgressBar *m_loading = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_controls = nullptr;
    QPushButton *m_minus = nullptr;
    QPushButton *m_plus = nullptr;
    QSlider *m_offsetSlider = nullptr;
    QSlider *m_alphaSlider = nullptr;
    QLabel *m_offsetValue = nullptr;
    QLabel *m_alphaValue = nullptr;
};
