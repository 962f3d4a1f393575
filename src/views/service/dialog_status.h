#pragma once

#include "app/models/root_payload.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class WidgetAlert;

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

    WidgetAlert *alert() const { return m_alert; }

    // Asks for confirmation and unpairs.
    static QCoro::Task<void> _disconnect();

private:
    WidgetAlert *m_alert = nullptr;
};
