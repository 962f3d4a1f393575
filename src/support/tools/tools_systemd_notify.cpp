#include "support/tools/tools_systemd_notify.h"

#include "support/libs/logger/logger.h"

#include <QCoreApplication>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

ToolsSystemdNotify::ToolsSystemdNotify(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_socket = qgetenv("NOTIFY_SOCKET");
    if (isActive())
        m_interval = intervalFor(qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"), QCoreApplication::applicationPid());
#endif
    m_beat.setTimerType(Qt::CoarseTimer);
    connect(&m_beat, &QTimer::timeout, this, [this] { sendLogged("WATCHDOG=1"); });
}

ToolsSystemdNotify::~ToolsSystemdNotify() = default;

std::chrono::milliseconds ToolsSystemdNotify::intervalFor(const QByteArray &usec, const QByteArray &pid, qint64 ownPid)
{
    bool ok = false;
    const qulonglong us = usec.toULongLong(&ok);
    if (!ok || us == 0)
        return std::chrono::milliseconds{0};
    // The variables are inherited by children the service starts; the
    // watchdog is only the main process's business.
    if (!pid.isEmpty() && pid.toLongLong() != ownPid)
        return std::chrono::milliseconds{0};
    // At least a millisecond: a timer of 0 would spin the loop.
    return std::chrono::milliseconds{std::max<qulonglong>(us / 2000, 1)};
}

void ToolsSystemdNotify::ready()
{
    if (!isActive() || m_ready)
        return;
    m_ready = true;
    sendLogged("READY=1");
    if (m_interval.count() > 0) {
        logI(u"systemd watchdog: a beat every %1 ms"_s.arg(m_interval.count()));
        m_beat.start(m_interval);
    }
}

void ToolsSystemdNotify::stopping()
{
    if (!isActive())
        return;
    m_beat.stop();
    sendLogged("STOPPING=1");
}

void ToolsSystemdNotify::reloading()
{
    if (!isActive())
        return;
    m_beat.stop();
    sendLogged("RELOADING=1");
}

void ToolsSystemdNotify::sendLogged(const QByteArray &message)
{
    QString error;
    if (send(m_socket, message, &error)) {
        m_failureLogged = false;
        return;
    }
    // Once per run of failures: a beat every few seconds must not fill the log.
    if (!m_failureLogged)
        logW(u"systemd notify socket [%1]: %2 not sent: %3"_s.arg(QString::fromLocal8Bit(m_socket),
                                                                  QString::fromLatin1(message), error));
    m_failureLogged = true;
}

bool ToolsSystemdNotify::send(const QByteArray &socket, const QByteArray &message, QString *error)
{
#ifdef Q_OS_LINUX
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = socket.startsWith('@');
    // The path, or a NUL and the abstract name.
    if (socket.size() < 2 && abstract)
        return fail(u"no socket name"_s);
    if (socket.isEmpty() || (socket[0] != '/' && !abstract))
        return fail(u"not an absolute path or an abstract name"_s);
    if (static_cast<size_t>(socket.size()) >= sizeof(address.sun_path))
        return fail(u"name too long"_s);
    std::memcpy(address.sun_path, socket.constData(), static_cast<size_t>(socket.size()));
    if (abstract)
        address.sun_path[0] = '\0';
    // An abstract name is exactly its bytes; a path ends at its NUL.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(socket.size()) +
                                               (abstract ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Never waits: a manager that does not read is no reason to hold the UI.
    const ssize_t n = ::sendto(fd, message.constData(), static_cast<size_t>(message.size()),
                               MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address), length);
    const int sendErrno = errno;
    ::close(fd);
    if (n != message.size())
        return fail(QString::fromLocal8Bit(std::strerror(sendErrno)));
    return true;
#else
    Q_UNUSED(socket);
    Q_UNUSED(message);
    if (error)
        *error = u"not on this system"_s;
    return false;
#endif
}
