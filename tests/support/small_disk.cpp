/*
 * Mounts a tmpfs of the given size on the temporary folder, fills it with one file until a write
 * is refused, and remounts it to switch read-only on and off. The destructor unmounts only what
 * the constructor mounted. Off Linux nothing is mounted: the constructor just keeps a reason, and
 * fill() and setReadOnly() answer false.
 */
#include "support/small_disk.h"

#include <QByteArray>
#include <QFile>

// tmpfs is Linux's: elsewhere no disk of its own is mounted and the tests
// that need one skip, saying why.
#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QByteArray fillerPath(const QString &dir)
{
    return QFile::encodeName(dir) + "/filler";
}
} // namespace

SmallDisk::SmallDisk(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount off the folder even while a file on it is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const int fd = ::open(fillerPath(path()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'f');
    // A short write still counts as progress; the loop ends at a refused one, whose errno tells a
    // full disk from another failure.
    while (::write(fd, chunk.constData(), static_cast<size_t>(chunk.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallDisk::makeRoom()
{
    ::unlink(fillerPath(path()).constData());
}

bool SmallDisk::setReadOnly(bool readOnly)
{
    // A remount sets the flags anew, so nosuid and nodev are given again.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, QFile::encodeName(path()).constData(), nullptr, flags, nullptr) == 0;
}

#else

SmallDisk::SmallDisk(qint64 bytes)
{
    Q_UNUSED(bytes);
    m_error = QStringLiteral("no tmpfs on this system");
}

SmallDisk::~SmallDisk() = default;

bool SmallDisk::fill()
{
    return false;
}

void SmallDisk::makeRoom() {}

bool SmallDisk::setReadOnly(bool)
{
    return false;
}

#endif
