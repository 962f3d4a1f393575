#pragma once

#include <QString>

#include <memory>

// One program per data dir: two would write the same store and log, and both
// would answer the terminal under one id. The guard needs no disk (a full or
// read-only data dir must not stop the display): on Linux a unix socket bound
// to an abstract name, on Windows a named mutex in the session, both named
// after the data dir's canonical path and both gone with the process however
// it ends. Per platform: single_instance_linux.cpp, single_instance_win.cpp.
class SingleInstance final
{
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    enum class Result {
        acquired,
        taken,  // another program holds the data dir
        failed, // the guard itself could not be set up (see error())
    };

    explicit SingleInstance(const QString &dataDir);
    ~SingleInstance();

    Result acquire();
    // Gives the data dir back before the process ends (a restart in place).
    void release();

    // The program that holds the data dir, when the platform tells (0 if not).
    qint64 holderPid() const { return m_holderPid; }
    QString error() const { return m_error; }

private:
    struct Handle;
    QString m_name;
    std::unique_ptr<Handle> m_handle;
    qint64 m_holderPid = 0;
    QString m_error;
};
