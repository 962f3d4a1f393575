/*
 * Reads, replaces and flushes whole files with direct system calls. A replacement goes through a
 * temporary file next to the target, and its steps depend on their order: write, flush, close,
 * rename, then flush the directory. replace() and sync() return nothing on success and the
 * system's error text otherwise, while read() reports through its state.
 */
#include "support/utils/utils_durable_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace UtilsDurableFile {

namespace {

QString errnoText(int error)
{
    return qt_error_string(error);
}

// write() may take fewer bytes than offered, so the loop goes on from where it stopped: 4096 taken
// of 10000 leaves 5904. Empty input succeeds without a call.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
        // A signal arrived before anything was written; the same bytes are offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

// The rename is only on the disk once its directory is.
std::optional<QString> syncDirOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    const bool ok = ::fsync(fd) == 0;
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    return ok ? std::nullopt : std::optional(errnoText(error));
}

} // namespace

ReadResult read(const QString &path)
{
    // The state starts as absent, which is what the ENOENT case returns. An empty file ends as
    // read with no bytes, so the two stay distinct.
    ReadResult result;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only "no such file" says the store is not there; anything else
        // (no permission on a folder, a loop, a file where a folder belongs)
        // says nothing about what it holds.
        if (errno != ENOENT) {
            result.state = ReadResult::State::unreadable;
            result.reason = errnoText(errno);
        }
        return result;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.state = ReadResult::State::unreadable;
            result.reason = errnoText(errno);
            // Drops what was read so far, so that the start of a file is not taken for all of it.
            result.bytes.clear();
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, n);
    }
    ::close(fd);
    result.state = ReadResult::State::read;
    return result;
}

std::optional<QString> replace(const QString &path, const QByteArray &bytes, bool sync)
{
    const QByteArray target = QFile::encodeName(path);
    // The same directory means the same file system, without which rename() could not swap the
    // file in one step.
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errnoText(errno);
    // Pairing and connection details are nobody else's business, also when
    // the file was left by an earlier run with another mode.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // The error comes in as an argument, so errno is read before close() and unlink() can change
    // it.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return std::optional(errnoText(error));
    };
    if (!writeAll(fd, bytes))
        return fail(errno);
    // Flushing must come before the rename; otherwise a power cut could leave the final name on a
    // file whose data never reached the disk.
    if (sync && ::fsync(fd) != 0)
        return fail(errno);
    // close() can still report a failed write. fail() is not used from here on because it would
    // close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return errnoText(error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return errnoText(error);
    }
    // Here sync is the parameter, which hides the function of the same name.
    return sync ? syncDirOf(path) : std::nullopt;
}

std::optional<QString> sync(const QString &path)
{
    // fsync() works on a read-only descriptor. Unlike in read(), a missing file is an error here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok)
        return errnoText(error);
    return syncDirOf(path);
}

} // namespace UtilsDurableFile
