#pragma once

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class HapticWidget;

// What both app buttons share: the label text and height, the asynchronous
// tap action with its busy flag (a second tap while it runs does nothing),
// the press feedback around the drawn surface, Enter/Return/Space as a tap,
// and the keyboard-focus ring flag. The subclasses draw the surface.
class WidgetAppButtonBase : public QWidget
{
    Q_OBJECT
public:
    using TapAction = std::function<QCoro::Task<void>()>;

    ~WidgetAppButtonBase() override;

    QString text() const { return m_text; }
    double buttonHeight() const { return m_height; }
    void setOnTap(TapAction onTap) { m_onTap = std::move(onTap); }
    bool isBusy() const { return m_busy; }

    // A tap from code: the press feedback, then the action.
    void tap();

    HapticWidget *haptic() const { return m_haptic; }

    // The tap's work: nothing when taps are refused or the button is busy,
    // else the action with the busy flag set around it.
    QCoro::Task<void> _handleTap();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    WidgetAppButtonBase(const QString &text, double height, TapAction onTap, QWidget *parent);

    // Puts the drawn surface inside the press feedback; once, from the
    // subclass's constructor.
    void installSurface(QWidget *surface);
    // Whether a tap may run the action now.
    virtual bool acceptsTaps() const { return true; }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    QString m_text;
    double m_height = 0;
    bool m_keyboardFocus = false;
    QWidget *m_surface = nullptr;

private:
    void setBusy(bool busy);

    TapAction m_onTap;
    bool m_busy = false;
    HapticWidget *m_haptic = nullptr;
};
