#pragma once

#include "app/models/root_payload.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QTimer;
class WidgetAlert;
class WidgetOrderText;

// Tells staff which terminal this display is paired with, and leads to
// unpairing it: a confirmation, then the pairing, the connection and the
// guest context are forgotten and the connect dialog opens, not to be
// dismissed until the display is paired again.
class DialogStatus final : public QWidget
{
    Q_OBJECT
public:
    // Shows the given pairing (none: an unpaired display, empty names).
    explicit DialogStatus(const std::optional<RootPayload> &payload, QWidget *parent = nullptr);
    ~DialogStatus() override;

    // Opens the dialog over the window (route "status"); a tap outside
    // closes it.
    static void show();
    using QWidget::show;

    // "Терминал №5 в ресторане Центральный": the held pairing's terminal id
    // and restaurant name in the status text (empty ones when unpaired).
    static QString message(const std::optional<RootPayload> &payload);

    // The link to the terminal as staff read it: there, or lost for how long
    // and when the next try is ("Нет связи с терминалом уже 01:05" and
    // "Следующая попытка через 00:12" on a second line), or unpaired.
    static QString linkText();
    // The same from its parts: the time since the loss and until the next
    // try (none: a try runs now) only matter while reconnecting.
    static QString linkText(int state, std::chrono::seconds lostFor, std::optional<std::chrono::seconds> retryIn);
    // "00:05", "01:05", "1:01:05".
    static QString durationText(std::chrono::seconds duration);

    WidgetAlert *alert() const { return m_alert; }
    WidgetOrderText *linkLine() const { return m_link; }
    QTimer *linkTimer() const { return m_linkTimer; }
    // Re-reads the link line; a timer calls it every second while shown.
    void updateLink();

    // Asks for confirmation and unpairs.
    static QCoro::Task<void> _disconnect();

private:
    WidgetAlert *m_alert = nullptr;
    WidgetOrderText *m_link = nullptr;
    QTimer *m_linkTimer = nullptr;
};
