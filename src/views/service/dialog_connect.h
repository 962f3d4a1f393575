#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class WidgetDesignText;
class WidgetAppButton;
class WidgetAppField;
class WidgetDigitKeypad;
class EventBusSubscriberBase;
class ToolsEventBus;
struct RootPayload;

// Pairs this display with a terminal: staff type the code the platform
// issued, confirm the restaurant it names, and the display keeps the
// pairing, connects and subscribes; then the status dialog shows the result.
//
// The code is typed on the keyboard or on the on-screen digit keypad. A
// code the payload service does not know (404) shows an error line under
// the field until the code is edited; other failures are shown by the
// request framework's alert. The dialog stays open until pairing went
// through, with the code as typed.
class DialogConnect final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMinWidth = 350;    // .f
    static constexpr double kButtonHeight = 50; // .h
    static constexpr double kKeyHeight = 44;    // .h
    static constexpr double kKeypadWidth = 240; // .f
    static constexpr int kTitleMaxLines = 8;

    explicit DialogConnect(QWidget *parent = nullptr);
    ~DialogConnect() override;

    // Opens the dialog over the window (route "connect"). Staff may close it
    // only when it is cancelable; the first pairing must go through.
    static void show(bool isCancelable);
    using QWidget::show;

    bool isError() const { return m_isError; }
    // Shows or hides the error line under the field (a rejected code).
    void setError(bool isError);

    WidgetAppField *field() const { return m_field; }
    WidgetAppButton *button() const { return m_button; }
    WidgetDesignText *errorText() const { return m_error; }
    WidgetDigitKeypad *keypad() const { return m_keypad; }

    Q_INVOKABLE void rebuild();

    // The button's action: token, payload, confirmation, connection.
    QCoro::Task<void> _onConnectTap();

private:
    void onCodeChanged();
    static QCoro::Task<bool> _confirm(RootPayload payload);
    static QCoro::Task<void> _subscribe();

    bool m_isError = false;
    WidgetDesignText *m_title = nullptr;
    WidgetDesignText *m_message = nullptr;
    WidgetAppField *m_field = nullptr;
    WidgetDesignText *m_error = nullptr;
    WidgetAppButton *m_button = nullptr;
    WidgetDigitKeypad *m_keypad = nullptr;
    ToolsEventBus *m_bus = nullptr;
    std::shared_ptr<EventBusSubscriberBase> m_designSubscription;
};
