#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;
class HapticScaleEffect;

// Press feedback for anything a guest or a member of staff taps: the child
// shrinks to 95 % about its centre over 100 ms, and only then the tap action
// runs, so the press is seen before whatever the action opens covers it.
//
//     auto *haptic = new HapticWidget(content, [this] { open(); }, this);
//
// Taps are mouse or touch releases inside the widget after a press inside it.
// Children that do not take mouse events themselves let them through. A tap
// that arrives while the press animation runs joins it: the action runs once.
// At rest the child is drawn directly, not through a scaled copy, so it stays
// as sharp as it is anywhere else.
class HapticWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPressMs = 100;
    static constexpr double kPressDepth = 0.05;

    HapticWidget(QWidget *child, std::function<void()> onTap, QWidget *parent = nullptr);
    ~HapticWidget() override;

    QWidget *child() const { return m_child; }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // Called on the press and on the release (or cancel) of a tap.
    void setOnTapDown(std::function<void()> onTapDown) { m_onTapDown = std::move(onTapDown); }
    void setOnTapUp(std::function<void()> onTapUp) { m_onTapUp = std::move(onTapUp); }

    // Plays the press and runs the action, as a tap does; keyboard activation
    // of the hosting control comes through here.
    void tap();

    // How far the child is pressed in: 0 at rest, kPressDepth fully pressed.
    double pressValue() const { return m_value; }
    // Whether a tap is waiting for its press animation to finish.
    bool isTapPending() const { return m_tapPending; }
    // Whether the press or release animation is running.
    bool isAnimating() const;

Q_SIGNALS:
    // After the tap action was called.
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onValue(double value);
    void onFinished();
    // The device's tap feedback; desktops and panels have no vibration motor,
    // so there is nothing to do.
    static void heavyImpact() {}

    QPointer<QWidget> m_child;
    HapticScaleEffect *m_effect = nullptr;
    QVariantAnimation *m_animation = nullptr;
    std::function<void()> m_onTap;
    std::function<void()> m_onTapDown;
    std::function<void()> m_onTapUp;
    double m_value = 0;
    bool m_pressed = false;
    bool m_tapPending = false;
};
