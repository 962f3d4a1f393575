#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class WidgetAppButtonSecondary;
class WidgetAppIcon;

// The on-screen digit keypad of the staff codes, for panels without a
// keyboard: 1 to 9, then 0 and a key that deletes the last digit, as the
// preset's outlined buttons.
//
//     auto *keypad = new WidgetDigitKeypad(52, this);
//     keypad->setTarget(input);
//     keypad->setColors(ServiceDialogStyle::lineColor(), ServiceDialogStyle::textColor());
//
// Each key reaches the target as the key press a keyboard sends, so the
// target's own rules (the PIN's mask, the field's change signals) apply to
// both alike. A key acts when it is pressed, not after the press animation,
// so quick taps on one key never merge into one digit. The keys never take
// the focus: the target keeps it, and a physical keyboard goes on typing
// into it. A disabled keypad is drawn faded and takes no taps.
class WidgetDigitKeypad final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kRows = 4;
    static constexpr double kDisabledOpacity = 0.35;
    static constexpr int kBackspaceIconSize = 28;

    explicit WidgetDigitKeypad(double keyHeight, QWidget *parent = nullptr);
    ~WidgetDigitKeypad() override;

    // Where the keys go; the keypad gives it the focus back after each key.
    void setTarget(QWidget *target);
    QWidget *target() const { return m_target; }

    // Sizes in logical pixels, as the host works them out (h(52)).
    void setKeyHeight(double height);
    double keyHeight() const { return m_keyHeight; }
    void setSpacing(int spacing);

    // The host's colours from the design service; set again on each of the
    // host's rebuilds.
    void setColors(const QColor &borderColor, const QColor &textColor);

    // The key for Qt::Key_0 to Qt::Key_9 or Qt::Key_Backspace.
    WidgetAppButtonSecondary *key(Qt::Key key) const;

    // What a tap on a key does: the key's press and release to the target.
    void press(Qt::Key key);

    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    // After the key reached the target.
    void keyPressed(Qt::Key key);

protected:
    void changeEvent(QEvent *event) override;

private:
    WidgetAppButtonSecondary *addKey(Qt::Key key, const QString &label, int row, int column);

    QGridLayout *m_grid = nullptr;
    QPointer<QWidget> m_target;
    double m_keyHeight = 0;
    QColor m_borderColor;
    QColor m_textColor;
    QList<QPair<Qt::Key, WidgetAppButtonSecondary *>> m_keys;
    WidgetAppIcon *m_backspaceIcon = nullptr;
};
