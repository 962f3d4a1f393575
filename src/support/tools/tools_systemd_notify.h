#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

// Tells systemd how the display is doing, when it runs as a service of
// Type=notify: "READY=1" once the guest sees the first frame, "WATCHDOG=1"
// from a timer on the UI loop at half the service's watchdog period (a frozen
// loop stops sending and systemd restarts the program), "STOPPING=1" on a
// clean stop and "RELOADING=1" before the program starts again in place. The messages are datagrams to the unix socket named by
// $NOTIFY_SOCKET (a path, or an abstract name written with a leading '@'), as
// systemd's own sd_notify() sends them; without that variable, or off Linux,
// nothing is sent.
class ToolsSystemdNotify final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsSystemdNotify)
public:
    // Reads $NOTIFY_SOCKET, $WATCHDOG_USEC and $WATCHDOG_PID.
    explicit ToolsSystemdNotify(QObject *parent = nullptr);
    ~ToolsSystemdNotify() override;

    // A service manager listens.
    bool isActive() const { return !m_socket.isEmpty(); }
    // Zero without a watchdog for this process.
    std::chrono::milliseconds watchdogInterval() const { return m_interval; }

    // "READY=1", then the watchdog's beat; later calls do nothing.
    void ready();
    // "STOPPING=1" and no more beats.
    void stopping();
    // "RELOADING=1" and no more beats: the process starts again in place
    // and says "READY=1" once that start is up.
    void reloading();

    // One datagram to the socket (a path, or '@' and an abstract name).
    // False, with the reason in *error, when it could not be sent.
    static bool send(const QByteArray &socket, const QByteArray &message, QString *error = nullptr);
    // Half of WATCHDOG_USEC when it is a positive number and WATCHDOG_PID,
    // when given, names this process; zero otherwise.
    static std::chrono::milliseconds intervalFor(const QByteArray &usec, const QByteArray &pid, qint64 ownPid);

private:
    void sendLogged(const QByteArray &message);

    QByteArray m_socket;
    std::chrono::milliseconds m_interval{0};
    QTimer m_beat;
    bool m_ready = false;
    bool m_failureLogged = false;
};
