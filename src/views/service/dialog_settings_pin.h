#pragma once

#include "support/libs/mask_text_input_formatter.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class WidgetDesignText;
class WidgetAppButton;
class ToolsNavigatorRoute;
class DialogSettingsPinCells;
class QTimer;
class WidgetDigitKeypad;

// The hidden input the PIN is typed into: it draws nothing (the cells show
// one dot per digit), never shows its text, offers no selection, and runs
// every edit through the dialog's mask.
class DialogSettingsPinInput final : public QLineEdit
{
    Q_OBJECT
public:
    DialogSettingsPinInput(MaskTextInputFormatter *formatter, QWidget *parent);

    // Empties the input and the mask's memory of it.
    void wipe();

    // Input methods get the dots, never the digits.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // After every edit, once the mask has shaped the text.
    void pinEdited();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onTextEdited(const QString &text);
    void remember();

    MaskTextInputFormatter *m_formatter;
    TextEditingValue m_last;
    bool m_applying = false;
};

// Guards the staff settings with the settings PIN. The PIN is typed into a
// hidden input; the dialog shows one dot per digit typed and never the
// digits. It is never logged and is wiped from the input when the dialog
// closes.
//
// The PIN has exactly four digits. The installation's default PIN applies
// only when the terminal sent none; a PIN the terminal sent that is not four
// digits (empty, longer, with letters or spaces, not a text) can never be
// entered, so the settings stay shut and the log says why.
//
// Digits come from the keyboard or from the on-screen keypad under the
// cells. Wrong PINs are counted by StaffGuard; while it locks PIN entry the
// input, the keypad and the button refuse everything and the button counts
// the time down. Left alone, the dialog closes by itself.
class DialogSettingsPin final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinWidth = 350;
    static constexpr int kCodeWidth = 150;
    static constexpr int kInputTop = 120;
    static constexpr int kTitleMaxLines = 8;
    static constexpr int kButtonHeight = 50;
    static constexpr int kPinLength = 4;
    static constexpr int kKeyHeight = 52;
    static constexpr int kKeypadWidth = 240;

    explicit DialogSettingsPin(QWidget *parent = nullptr);
    ~DialogSettingsPin() override;

    // Opens the dialog (route "settings_pin", dismissible) and completes with
    // true when the right PIN was entered, false when it was dismissed.
    static QCoro::Task<bool> show();
    static ToolsNavigatorRoute *open();
    using QWidget::show;

    // Whether a PIN can be typed with the dialog: exactly four decimal digits.
    static bool isUsablePin(const QString &pin);

    QLineEdit *input() const { return m_input; }
    const MaskTextInputFormatter &formatter() const { return m_formatter; }
    QString errorText() const { return m_errorText; }
    // How many dots are shown.
    int shownDots() const;
    WidgetAppButton *button() const { return m_button; }
    QWidget *codeArea() const { return m_codeArea; }
    WidgetDigitKeypad *keypad() const { return m_keypad; }
    // Whether entry is refused now (too many wrong PINs in a row).
    bool isLocked() const { return m_locked; }
    // "0:29": the time left while locked, as the button shows it.
    static QString countdownText(std::chrono::milliseconds remaining);

    Q_INVOKABLE void rebuild();

    // The button's action: closes with the result "true" on the right PIN,
    // else shows the error.
    QCoro::Task<void> _onAcceptTap();
    // An application state change, as the platform reports it.
    void onApplicationStateChanged(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The PIN that opens the settings, or none when no entry can (logged at
    // error level, without the PIN).
    static std::optional<QString> expectedPin();
    void onPinEdited();
    void placeInput();
    void refocus(int delayMs);
    void applyLock();

    MaskTextInputFormatter m_formatter;
    QString m_errorText;
    std::optional<Qt::ApplicationState> m_lastState;
    WidgetDesignText *m_title = nullptr;
    QWidget *m_codeArea = nullptr;
    WidgetDesignText *m_error = nullptr;
    DialogSettingsPinCells *m_cells = nullptr;
    WidgetAppButton *m_button = nullptr;
    DialogSettingsPinInput *m_input = nullptr;
    WidgetDigitKeypad *m_keypad = nullptr;
    QTimer *m_lockTimer = nullptr;
    bool m_locked = false;
};
