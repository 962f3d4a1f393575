#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The few file operations the store needs to keep what it wrote across a
// killed process and a power cut, per platform (utils_durable_file_linux.cpp,
// utils_durable_file_win.cpp).
namespace UtilsDurableFile {

struct ReadResult {
    enum class State {
        absent,     // nothing at the path (or at a folder on the way)
        unreadable, // something is there, but it cannot be opened or read
        read,
    };
    State state = State::absent;
    QByteArray bytes;
    QString reason; // for unreadable
};

// Tells a missing file from one that is there but cannot be read, whatever
// part of the path is in the way (permissions, an I/O error, a directory in
// its place).
ReadResult read(const QString &path);

// Writes `bytes` to path + ".new" (owner-only) and renames it over `path`, so
// the file is either the old or the new one. The kernel has the new bytes
// when this returns, which is enough for a killed process; with `sync` they
// are on the disk before the rename, and the rename after it. The reason on
// failure; the old file is then left as it was.
std::optional<QString> replace(const QString &path, const QByteArray &bytes, bool sync);

// Puts the file's data and its directory entry on the disk.
std::optional<QString> sync(const QString &path);

} // namespace UtilsDurableFile
