#pragma once

#include "app/models/root_payload.h"

#include <QLatin1StringView>

#include <optional>

// Holds the pairing payload: which POS terminal this display is paired with.
// Saved across restarts; a display without one is unpaired.
class ServicePayloads final
{
    Q_DISABLE_COPY_MOVE(ServicePayloads)
public:
    static constexpr QLatin1StringView keyPayload{"ServicePayloads.keyPayload"};

    ServicePayloads() = default;

    // Restores the saved payload. Saved text that does not read as a payload
    // counts as unpaired (logged, reported and removed).
    void init();

    // Keeps the payload and saves it; none unpairs and removes the saved copy.
    void setData(const std::optional<RootPayload> &payload);
    void clear();

    const std::optional<RootPayload> &getData() const { return m_data; }
    // The paired terminal's connection, none when unpaired.
    std::optional<Connection> connection() const;

private:
    std::optional<RootPayload> m_data;
};
