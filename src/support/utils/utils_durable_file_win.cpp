#include "support/utils/utils_durable_file.h"

#include <QDir>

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

} // namespace

ReadResult read(const QString &path)
{
    ReadResult result;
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
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), flags)) {
        const QString failure = lastErrorText();
        ::DeleteFileW(temporary.c_str());
        return failure;
    }
    return std::nullopt;
}

std::optional<QString> sync(const QString &path)
{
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
