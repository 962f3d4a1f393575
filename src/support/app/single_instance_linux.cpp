/*
 * Claims a data dir by binding a listening unix socket to a name hashed from the dir's path. The
 * constructor computes the name, acquire() tries to bind it, and the Handle then owns the socket
 * and its notifier until release() or destruction. When the name is already bound, acquire()
 * connects to it to learn the pid of the holder. The holder needs a running Qt event loop to take
 * such connections.
 */
#include "support/app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An abstract name: a leading NUL, no file anywhere.
sockaddr_un abstractAddress(const QByteArray &name, socklen_t *length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte goes to the leading NUL, so at most 107 bytes of name fit; the names built below
    // have 46. The length counts exactly the bytes used, since in an abstract name trailing zeros
    // would be part of it.
    const size_t n = std::min(static_cast<size_t>(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.constData(), n);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return address;
}

} // namespace

struct SingleInstance::Handle {
    int fd = -1;
    // A second program connects to learn who holds the data dir; its
    // connection is taken and closed at once so that they never pile up.
    std::unique_ptr<QSocketNotifier> notifier;
    ~Handle()
    {
        // The notifier goes before the descriptor it watches is closed.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

SingleInstance::SingleInstance(const QString &dataDir)
{
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    // canonicalFilePath() is empty for a dir that does not exist, so paths through a symlink share
    // one name only once the dir is there.
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir(dataDir).absolutePath()) : canonical;
    m_name = u"guest-display/"_s +
             QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::acquire()
{
    if (m_handle)
        return Result::acquired;
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(m_name.toUtf8(), &length);
    auto handle = std::make_unique<Handle>();
    // Close-on-exec: a program started in its place must not inherit it.
    handle->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (handle->fd < 0) {
        m_error = qt_error_string(errno);
        return Result::failed;
    }
    // bind() is test and claim in one step: of two programs starting together, one gets the name
    // and the other EADDRINUSE.
    if (::bind(handle->fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        if (errno != EADDRINUSE) {
            m_error = qt_error_string(errno);
            return Result::failed;
        }
        // Whoever listens there holds the data dir; the kernel names it.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The pid is a best effort: the result is "taken" even when the probe learns nothing.
        if (probe >= 0) {
            if (::connect(probe, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
                ucred peer{};
                socklen_t size = sizeof peer;
                if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
                    m_holderPid = peer.pid;
            }
            ::close(probe);
        }
        return Result::taken;
    }
    if (::listen(handle->fd, 4) != 0) {
        m_error = qt_error_string(errno);
        return Result::failed;
    }
    handle->notifier = std::make_unique<QSocketNotifier>(handle->fd, QSocketNotifier::Read);
    const int fd = handle->fd;
    // Accepts until no connection is left; the loop ends because the listening socket is
    // non-blocking.
    QObject::connect(handle->notifier.get(), &QSocketNotifier::activated, handle->notifier.get(), [fd] {
        for (int peer; (peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(peer);
    });
    // Kept only on full success; the early returns above close the socket with the local handle.
    m_handle = std::move(handle);
    return Result::acquired;
}

void SingleInstance::release()
{
    m_handle.reset();
}
