#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Seals credentials for storage on this machine, for this user only.
//
// Windows: DPAPI (CryptProtectData, current-user scope).
// Elsewhere: AES-256-GCM under a random 32-byte key kept in a file readable by
// the owner only (mode 0600). The key file lives outside the store directory so
// that copying the store somewhere else does not carry the key along with it:
// in the per-user config directory, or, when the program runs with an explicit
// data directory (tests, kiosks that keep everything in one place), in
// "<data dir>/secret/" beside the store, never inside it.
//
// A sealed blob names its format in its first bytes, so a blob made on one
// platform is refused cleanly, not misread, on another. `context` is bound to
// the blob (GCM additional data): a blob sealed for one storage key does not
// open under another.
class UtilsSecretBox final
{
public:
    static QByteArray seal(const QByteArray &plain, QByteArrayView context = {});
    // nullopt when the blob was tampered with, was sealed under another key or
    // context, or the key is unavailable. Never logs the content.
    static std::optional<QByteArray> open(const QByteArray &sealed, QByteArrayView context = {});

    // Where the key file is (empty on Windows, where DPAPI keeps the key).
    static QString keyFilePath();
    // Forgets the key held in memory; the next call reads the key file again.
    static void forgetKey();
};
