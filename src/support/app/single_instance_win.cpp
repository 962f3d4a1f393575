/*
 * Claims a data dir by the existence of a named mutex, which is never locked. The constructor
 * hashes the lower-cased path into the name, acquire() creates the mutex and keeps its handle if
 * the name was new, and release() or destruction closes it. The holder's pid stays 0 here.
 */
#include "support/app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

using namespace Qt::StringLiterals;

struct SingleInstance::Handle {
    HANDLE mutex = nullptr;
    ~Handle()
    {
        if (mutex)
            ::CloseHandle(mutex);
    }
};

SingleInstance::SingleInstance(const QString &dataDir)
{
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    // Paths differ only by case on one volume.
    const QString path =
        (canonical.isEmpty() ? QDir::cleanPath(QDir(dataDir).absolutePath()) : canonical).toLower();
    m_name = u"Local\\guest-display-"_s +
             QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::acquire()
{
    if (m_handle)
        return Result::acquired;
    const std::wstring name = m_name.toStdWString();
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        // A mutex of that name made by a program this one may not open.
        if (::GetLastError() == ERROR_ACCESS_DENIED)
            return Result::taken;
        m_error = qt_error_string(static_cast<int>(::GetLastError()));
        return Result::failed;
    }
    // For an existing mutex the call succeeds too, and only the last error tells, so no other
    // system call may come in between. The extra handle is closed because it would keep the name
    // alive after the holder ends.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return Result::taken;
    }
    m_handle = std::make_unique<Handle>();
    m_handle->mutex = mutex;
    return Result::acquired;
}

void SingleInstance::release()
{
    m_handle.reset();
}
