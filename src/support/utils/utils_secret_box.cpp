/*
 * Encrypts byte strings into blobs that carry a format marker and opens them again, through DPAPI
 * on Windows and OpenSSL elsewhere. In the OpenSSL branch both directions fetch the key through
 * key(), which keeps the current one in memory, and only sealing may create a missing key. gcmSeal
 * and gcmOpen share one layout: marker, nonce, ciphertext, tag. Failure is an empty array from
 * seal but nullopt from open, so a successfully opened empty value can be told apart from an
 * error.
 */
#include "support/utils/utils_secret_box.h"

#include "support/app/app_paths.h"
#include "support/libs/logger/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dpapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"UtilsSecretBox"_s;

// Six bytes that say how the rest was made.
#ifdef Q_OS_WIN
constexpr QByteArrayView kMagicDpapi{"GDSB1W"};
#else
constexpr QByteArrayView kMagicGcm{"GDSB1G"};

constexpr int kKeyLength = 32;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;

// The path records which file the key came from, so that a change of data directory causes a
// reload.
struct KeyCache {
    QString path;
    QByteArray key;
};

KeyCache &keyCache()
{
    static KeyCache cache;
    return cache;
}

// OPENSSL_cleanse is used because a plain memset on a buffer about to be released may be optimised
// away.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

QString keyDir()
{
    const QString base = AppPaths::hasExplicitDataDir()
                             ? AppPaths::dataDir()
                             : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return base + u"/secret"_s;
}

// mkpath also succeeds when the directory already exists, so the mode of an older, wider one is
// narrowed too.
bool ensurePrivateDir(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return false;
    // The key must not be listable or readable by anyone else.
    return ::chmod(QFile::encodeName(dir).constData(), S_IRWXU) == 0;
}

// Reads the key file. nullopt: no file; an empty array: a file that is there
// but cannot serve as a key (unreadable, wrong size).
std::optional<QByteArray> readKeyFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    // Only ENOENT counts as no file. Any other failure yields the empty array, which makes
    // key(true) try to move the file aside before it creates a new one.
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<QByteArray>(QByteArray());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        TaggedLogger::error(kTag, u"cannot read the key file "_s + path + u": "_s + f.errorString());
        return QByteArray();
    }
    // One byte more than needed is requested, so an oversized file shows up as 33 bytes and is
    // refused instead of being cut to a plausible 32.
    QByteArray key = f.read(kKeyLength + 1);
    if (key.size() != kKeyLength) {
        TaggedLogger::error(kTag, u"the key file "_s + path + u" is damaged (wrong size)"_s);
        wipe(key);
        return QByteArray();
    }
    // A key with group or other permission bits is still accepted; only its mode is changed, from
    // 0644 to 0600 for example.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        TaggedLogger::error(kTag,
                            u"the key file "_s + path + u" was readable by others; access narrowed to its owner"_s);
        ::chmod(native.constData(), S_IRUSR | S_IWUSR);
    }
    return key;
}

// Writes a fresh key so that no other process ever sees a half-written or
// world-readable file: a private temporary file, synced, then hard-linked to
// the final name (which fails instead of replacing a key another process made
// in the meantime).
std::optional<QByteArray> createKeyFile(const QString &path)
{
    if (!ensurePrivateDir(QFileInfo(path).absolutePath())) {
        TaggedLogger::error(kTag, u"cannot create the key directory for "_s + path);
        return std::nullopt;
    }
    QByteArray key(kKeyLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyLength) != 1) {
        TaggedLogger::error(kTag, u"no random bytes for a new key"_s);
        return std::nullopt;
    }
    const QByteArray finalName = QFile::encodeName(path);
    // The temporary file sits beside the final one because a hard link cannot cross file systems.
    // A leftover from an earlier process with the same id is removed first, as O_EXCL would refuse
    // it.
    const QByteArray tmpName = finalName + ".tmp-" + QByteArray::number(::getpid());
    ::unlink(tmpName.constData());
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        TaggedLogger::error(kTag, u"cannot write the key file "_s + path + u": "_s
                                      + QString::fromLocal8Bit(::strerror(errno)));
        wipe(key);
        return std::nullopt;
    }
    // A short write counts as failure. The data is synced before the final name is linked, so that
    // name does not appear while the contents are still unwritten.
    bool ok = ::write(fd, key.constData(), kKeyLength) == kKeyLength && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when the write
    // failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::link(tmpName.constData(), finalName.constData()) != 0) {
        if (errno == EEXIST) {
            // Someone else made the key first: use theirs.
            ::unlink(tmpName.constData());
            wipe(key);
            // The other process linked its file only after syncing it, so a complete key can be
            // read here and both go on to seal under the same one.
            auto existing = readKeyFile(path);
            if (existing && !existing->isEmpty())
                return existing;
            return std::nullopt;
        }
        ok = false;
    }
    ::unlink(tmpName.constData());
    if (!ok) {
        TaggedLogger::error(kTag, u"cannot write the key file "_s + path);
        wipe(key);
        return std::nullopt;
    }
    // Syncing the directory makes the new name itself durable; otherwise a crash could lose the
    // key while blobs sealed under it survive. This is best effort, and its result does not change
    // what is returned.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return key;
}

// The key, read once per key file path. With `create`, a missing key is made
// and an unusable one is moved aside (kept, so it can still be looked at) and
// replaced.
QByteArray key(bool create)
{
    KeyCache &cache = keyCache();
    const QString path = UtilsSecretBox::keyFilePath();
    // An empty key does not count as cached, so a failed lookup is tried again on the next call.
    if (cache.path == path && !cache.key.isEmpty())
        return cache.key;
    // The old key goes before the new read, so a failure below cannot leave it in the cache.
    wipe(cache.key);
    cache.path.clear();

    std::optional<QByteArray> found = readKeyFile(path);
    if (!found || found->isEmpty()) {
        // Opening must not make a key: a fresh random one could not open a blob that already
        // exists.
        if (!create)
            return {};
        if (found) {
            const QString aside =
                path + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmsszzz"_s);
            QFile::rename(path, aside);
            TaggedLogger::error(kTag, u"the unusable key file was moved to "_s + aside
                                          + u"; values sealed under it cannot be opened"_s);
        }
        found = createKeyFile(path);
        if (!found)
            return {};
    }
    cache.path = path;
    cache.key = *found;
    return cache.key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The marker is authenticated along with the context, so a change to either makes the tag check
// fail.
QByteArray aad(QByteArrayView context)
{
    return kMagicGcm.toByteArray() + context.toByteArray();
}

// The result is 6 + 12 + n + 16 bytes: 20 bytes of input give 54. Empty input gives 34, which
// keeps it apart from the empty array that reports failure.
QByteArray gcmSeal(const QByteArray &k, const QByteArray &plain, QByteArrayView context)
{
    // OpenSSL takes these lengths as int. The margin of 64 covers the 34 bytes added around the
    // ciphertext, so the finished blob also passes the INT_MAX test in gcmOpen.
    if (plain.size() > INT_MAX - 64)
        return {};
    // GCM must not see the same nonce twice under one key, so each call draws a new one. It is not
    // secret and travels in the blob.
    QByteArray nonce(kNonceLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceLength) != 1)
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return {};
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(k.constData());
    const auto *nonceBytes = reinterpret_cast<const unsigned char *>(nonce.constData());
    const QByteArray extra = aad(context);
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagLength, '\0');
    int len = 0;
    int finalLen = 0;
    // The order matters: choose the cipher, set the nonce length, then load key and nonce. The
    // update with a null output buffer feeds the additional data and must precede the plaintext.
    // The tag can be read only after the final call.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keyBytes, nonceBytes) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(extra.constData()),
                             static_cast<int>(extra.size()))
               != 1
        || EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), static_cast<int>(plain.size()))
               != 1
        || EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + len, &finalLen) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag.data()) != 1)
        return {};
    return kMagicGcm.toByteArray() + nonce + cipher + tag;
}

std::optional<QByteArray> gcmOpen(const QByteArray &k, const QByteArray &sealed, QByteArrayView context)
{
    // head is 18, so the shortest acceptable blob is 34 bytes, with an empty ciphertext. A 54-byte
    // blob splits into the nonce at offsets 6 to 17, the ciphertext at 18 to 37 and the tag at 38
    // to 53.
    const qsizetype head = kMagicGcm.size() + kNonceLength;
    if (sealed.size() < head + kTagLength || sealed.size() > INT_MAX)
        return std::nullopt;
    const QByteArray nonce = sealed.mid(kMagicGcm.size(), kNonceLength);
    const QByteArray cipher = sealed.mid(head, sealed.size() - head - kTagLength);
    QByteArray tag = sealed.right(kTagLength);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const QByteArray extra = aad(context);
    QByteArray plain(cipher.size(), '\0');
    int len = 0;
    int finalLen = 0;
    // The updates write plaintext before anything has been verified; only the final call checks
    // the tag, which must be set before it. That is why the buffer is wiped on failure and
    // returned only after every step has passed.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(k.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
               != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(extra.constData()),
                             static_cast<int>(extra.size()))
               != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                             reinterpret_cast<const unsigned char *>(cipher.constData()),
                             static_cast<int>(cipher.size()))
               != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &finalLen) != 1) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

#endif // !Q_OS_WIN

} // namespace

QString UtilsSecretBox::keyFilePath()
{
#ifdef Q_OS_WIN
    return {};
#else
    return keyDir() + u"/secret_box.key"_s;
#endif
}

void UtilsSecretBox::forgetKey()
{
#ifndef Q_OS_WIN
    wipe(keyCache().key);
    keyCache().path.clear();
#endif
}

#ifdef Q_OS_WIN

QByteArray UtilsSecretBox::seal(const QByteArray &plain, QByteArrayView context)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.constData()))};
    QByteArray entropyBytes = context.toByteArray();
    DATA_BLOB entropy{static_cast<DWORD>(entropyBytes.size()), reinterpret_cast<BYTE *>(entropyBytes.data())};
    DATA_BLOB out{};
    // An empty context is passed as no entropy at all, and open does the same, so the two sides
    // agree. CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
    if (!CryptProtectData(&in, L"guest-display", entropyBytes.isEmpty() ? nullptr : &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        TaggedLogger::error(kTag, u"CryptProtectData failed: "_s + QString::number(GetLastError()));
        return {};
    }
    QByteArray result = kMagicDpapi.toByteArray()
                        + QByteArray(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    // DPAPI allocates the output itself, so it is copied first and then released with LocalFree.
    LocalFree(out.pbData);
    return result;
}

std::optional<QByteArray> UtilsSecretBox::open(const QByteArray &sealed, QByteArrayView context)
{
    if (!sealed.startsWith(kMagicDpapi))
        return std::nullopt;
    QByteArray body = sealed.mid(kMagicDpapi.size());
    DATA_BLOB in{static_cast<DWORD>(body.size()), reinterpret_cast<BYTE *>(body.data())};
    QByteArray entropyBytes = context.toByteArray();
    DATA_BLOB entropy{static_cast<DWORD>(entropyBytes.size()), reinterpret_cast<BYTE *>(entropyBytes.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, entropyBytes.isEmpty() ? nullptr : &entropy, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    // This buffer holds the plaintext, so it is cleared before it goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

#else

QByteArray UtilsSecretBox::seal(const QByteArray &plain, QByteArrayView context)
{
    const QByteArray k = key(true);
    if (k.isEmpty())
        return {};
    return gcmSeal(k, plain, context);
}

std::optional<QByteArray> UtilsSecretBox::open(const QByteArray &sealed, QByteArrayView context)
{
    // A blob with another marker is turned away before the key file is touched.
    if (!sealed.startsWith(kMagicGcm))
        return std::nullopt;
    const QByteArray k = key(false);
    if (k.isEmpty())
        return std::nullopt;
    return gcmOpen(k, sealed, context);
}

#endif
