#pragma once

#include "app/models/connect_response.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

// This display's own terminal id and the platform's answer to its connect call
// (broker settings and terminal configuration). Both survive restarts. The
// answer holds the broker password: it is never logged.
class ServiceTerminals final
{
    Q_DISABLE_COPY_MOVE(ServiceTerminals)
public:
    static constexpr QLatin1StringView keyStorage{"ServiceTerminals.keyStorage"};
    static constexpr QLatin1StringView keyTerminalId{"ServiceTerminals.keyTerminalId"};

    ServiceTerminals() = default;

    // Restores the saved connect answer (unreadable text counts as none: logged,
    // reported and removed) and the terminal id; on first run creates a random
    // UUID v4 and saves it.
    void init();

    // Keeps the answer and saves it; none forgets it and removes the saved copy.
    void setData(const std::optional<ConnectResponse> &response);
    // Forgets the connect answer. (The subscription renewal timer, once it
    // exists, is stopped here too.)
    void clear();

    const std::optional<ConnectResponse> &getData() const { return m_data; }
    const QString &getTerminalId() const { return m_terminalId; }
    // The held answer's terminal configuration data, if any.
    std::optional<TerminalConfigData> configData() const;

    // The PIN that opens the staff settings: the platform's when it gave one
    // (an empty text included), else the installation's default.
    QString getSettingsPin() const;

    // A new terminal configuration from an "update_config" message. Replaces
    // the held answer's configuration in memory only (the saved answer keeps
    // the one from the last connect); without an answer nothing changes.
    void updateConfig(const TerminalConfigData &data);

    // sendConnect, sendSubscribe and the renewal timer live in the REST layer
    // built on top of this.

private:
    void _registerSecrets() const;

    QString m_terminalId;
    std::optional<ConnectResponse> m_data;
};
