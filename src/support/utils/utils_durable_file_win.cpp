#include "support/utils/utils_durable_file.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <set>

#include <windows.h>


namespace UtilsDurableFile {

namespace {

QString lastErrorText()
{
    return qt_error_string(static_cast<int>(::GetLastError()));
}

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Windows does not replace a file that any handle has open, not even one that
// shares deletion: the rename fails with "Access denied". The store's thread
// opens the store file to flush it while the UI thread may be replacing it
// with the next generation, so every handle these functions open on a path,
// and every replacement of it, takes the path here first: no handle is open
// across a rename. A replacement waits at most for one flush of that file.
class PathGate final
{
public:
    explicit PathGate(const QString &path) : m_key(QFileInfo(path).absoluteFilePath().toLower())
    {
        std::unique_lock lock(s_mutex);
        s_free.wait(lock, [this] { return !s_busy.contains(m_key); });
        s_busy.insert(m_key);
    }
    ~PathGate()
    {
        {
            std::lock_guard lock(s_mutex);
            s_busy.erase(m_key);
        }
        s_free.notify_all();
    }
    Q_DISABLE_COPY_MOVE(PathGate)

private:
    const QString m_key;
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_free;
    static inline std::set<QString> s_busy;
};

} // namespace

ReadResult read(const QString &path)
{
    ReadResult result;
    const PathGate gate(path);
    HANDLE file = ::CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            result.state = ReadResult::State::unreadable;
            result.reason = qt_error_string(static_cast<int>(error));
        }
        return result;
    }
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            result.state = ReadResult::State::unreadable;
            result.reason = lastErrorText();
            result.bytes.clear();
            ::CloseHandle(file);
            return result;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, static_cast<qsizetype>(n));
    }
    ::CloseHandle(file);
    result.state = ReadResult::State::read;
    return result;
}

std::optional<QString> replace(const QString &path, const QByteArray &bytes, bool sync)
{
    const std::wstring target = native(path);
    const std::wstring temporary = target + L".new";
    HANDLE file =
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastErrorText();
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == static_cast<DWORD>(bytes.size()) && (!sync || ::FlushFileBuffers(file));
    const QString reason = ok ? QString() : lastErrorText();
    ::CloseHandle(file);
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
        return reason;
    }
    // Write-through: the rename is on the disk when the call returns.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
    const PathGate gate(path);
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), flags)) {
        const QString failure = lastErrorText();
        ::DeleteFileW(temporary.c_str());
        return failure;
    }
    return std::nullopt;
}

std::optional<QString> sync(const QString &path)
{
    const PathGate gate(path);
    HANDLE file = ::CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastErrorText();
    const bool ok = ::FlushFileBuffers(file);
    const QString reason = ok ? QString() : lastErrorText();
    ::CloseHandle(file);
    return ok ? std::nullopt : std::optional(reason);
}

} // namespace UtilsDurableFile
