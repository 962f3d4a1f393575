#pragma once

#include <QCoro/QCoroTask>
#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The name this display reports to the platform when it connects and
// subscribes. Set from outside under keyDeviceName when wanted; otherwise asked
// of the platform once.
class ServiceDevice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceDevice)
public:
    static constexpr QLatin1StringView keyDeviceName{"ServiceDevice.keyDeviceName"};
    // How long a second caller waits for the lookup the first one started.
    static constexpr std::chrono::milliseconds kLookupWait{10000};

    using PlatformLookup = std::function<QCoro::Task<QString>()>;

    ServiceDevice();

    // Reads the name set from outside (absent stays none).
    void init();

    // The kept name; otherwise the platform lookup, started once and shared by
    // every caller that arrives while it runs. "" when there is no name.
    QCoro::Task<QString> getDeviceName();

    // Replaces the platform lookup (other platforms, tests).
    void setPlatformLookup(PlatformLookup lookup) { m_lookup = std::move(lookup); }

Q_SIGNALS:
    void lookupFinished(const QString &name);

private:
    // Windows reports no device name to the platform: staff tell displays
    // apart by their terminal id, and a name can be set under keyDeviceName.
    static QCoro::Task<QString> _platformLookup();

    std::optional<QString> m_deviceName;
    bool m_lookupRunning = false;
    PlatformLookup m_lookup;
};
