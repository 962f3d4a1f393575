/*
 * Keeps texts and booleans under string keys, in memory and in one JSON file. init() builds a
 * KeyValueStore, loads the file and only then takes the store over; until that point the accessors
 * log an error and return an empty or false result. Reads are answered from memory, while a write
 * that changes something updates two in-memory views and rewrites the whole file through save(). A
 * failed save comes back as an optional reason, which ToolsStorage logs and does not pass on. The
 * views carry no lock, so calls must not overlap across threads.
 */
#include "support/tools/tools_storage.h"

#include "support/app/app_paths.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"
#include "support/utils/utils_secret_box.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"ToolsStorage"_s;
const QString kFileName = u"store.json"_s;
constexpr int kFormat = 1;
// The file has the shape {"format": 1, "values": {...}}. Inside "values" an entry is a text, a
// boolean, or {"sealed": "<base64>"} for an encrypted one.
const QString kFormatKey = u"format"_s;
const QString kValuesKey = u"values"_s;
const QString kSealedKey = u"sealed"_s;

} // namespace

// The file behind ToolsStorage. Keeps two views of the values: as they are on
// disk (credentials sealed) and as the program reads them. An entry that
// cannot be read (a sealed value whose key is gone, an unknown type) stays on
// disk untouched until it is overwritten or removed, so nothing is lost by
// merely opening the store.
class KeyValueStore final
{
public:
    explicit KeyValueStore(QString dir) : m_path(dir + u'/' + kFileName) {}

    const QString &path() const { return m_path; }

    // Meant for a fresh object, before it is read or written. A missing file leaves the store
    // empty, and the file is then first created by save(). Content that does not parse ends in
    // moveAside(), while a failing open or read ends in an exception.
    void load()
    {
        QFile file(m_path);
        if (!file.exists())
            return;
        // Not being able to read the file says nothing about what it holds.
        if (!file.open(QIODevice::ReadOnly))
            unreadable(file.errorString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            unreadable(file.errorString());
        // Closed before the checks below, because moveAside() may rename the file and an open
        // handle can block that on Windows.
        file.close();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            moveAside(u"is not valid JSON ("_s + error.errorString() + u" at offset "_s +
                      QString::number(error.offset) + u')');
            return;
        }
        if (!doc.isObject() || !doc.object().value(kValuesKey).isObject()) {
            moveAside(u"has no \"values\" object"_s);
            return;
        }
        // A missing or non-numeric format falls back to kFormat and passes without a message. A
        // different number is logged, but loading goes on, and the next save() writes the file as
        // format 1.
        const int format = doc.object().value(kFormatKey).toInt(kFormat);
        if (format != kFormat)
            TaggedLogger::error(kTag, u"the store file "_s + m_path + u" has format "_s + QString::number(format) +
                                          u"; reading it as format "_s + QString::number(kFormat));

        // The whole object is taken over, including the entries rejected below, since save()
        // writes m_disk in full and would otherwise drop them from the file.
        m_disk = doc.object().value(kValuesKey).toObject();
        bool resealed = false;
        // Values may be replaced through the iterator here, but keys must not be added or removed
        // while it runs.
        for (auto it = m_disk.begin(); it != m_disk.end(); ++it) {
            const QString key = it.key();
            const QJsonValue stored = it.value();
            if (stored.isString() || stored.isBool()) {
                m_plain.insert(key, stored);
                // A credential written in the clear (by hand or by an older
                // build) is sealed now rather than left readable on disk.
                if (UtilsRedaction::isCredentialStorageKey(key)) {
                    const QJsonValue sealed = sealedForm(key, stored);
                    // An undefined value stands for a failed seal. The entry then keeps its
                    // present form, and the next load tries again.
                    if (!sealed.isUndefined()) {
                        it.value() = sealed;
                        resealed = true;
                    }
                }
            } else if (stored.isObject() && stored.toObject().value(kSealedKey).isString()) {
                // An opened value is text even if a boolean was sealed: true comes back as "true",
                // which getBool() accepts.
                if (auto text = openSealed(key, stored))
                    m_plain.insert(key, *text);
                else
                    TaggedLogger::error(kTag,
                                        u"cannot decrypt the stored value of "_s + key + u"; it counts as absent"_s);
            } else {
                TaggedLogger::error(kTag, u"the stored value of "_s + key +
                                              u" is neither text nor a boolean; it counts as absent"_s);
            }
        }
        if (resealed)
            save();
    }

    // Looks at the readable view only, so an entry that is on disk but could not be decrypted
    // gives nullopt, just like a missing one.
    std::optional<QJsonValue> value(const QString &key) const
    {
        const auto it = m_plain.constFind(key);
        if (it == m_plain.constEnd())
            return std::nullopt;
        return *it;
    }

    // Returns the reason when the value is not on disk.
    std::optional<QString> put(const QString &key, const QJsonValue &value)
    {
        const bool onDisk = m_disk.contains(key);
        const auto current = m_plain.constFind(key);
        // Skips the rewrite for an unchanged value. Both views must hold the key: after a failed
        // seal the value is in m_plain alone, and putting it again has to retry. The comparison
        // includes the type, so replacing the text "true" with the boolean true is a change.
        if (onDisk && current != m_plain.constEnd() && *current == value)
            return std::nullopt;
        QJsonValue stored = value;
        if (UtilsRedaction::isCredentialStorageKey(key)) {
            stored = sealedForm(key, value);
            if (stored.isUndefined()) {
                // Never fall back to keeping a credential in the clear; it is
                // held for this run only.
                m_plain.insert(key, value);
                // The earlier sealed value goes too; otherwise the next start would bring back a
                // credential that has since been replaced.
                m_disk.remove(key);
                save();
                return u"it could not be encrypted"_s;
            }
        }
        // Both views change before the file does, so after a failed save the new value can still
        // be read during this run.
        m_plain.insert(key, value);
        m_disk.insert(key, stored);
        return save();
    }

    std::optional<QString> remove(const QString &key)
    {
        m_plain.remove(key);
        // A key held in memory alone, as after a failed seal, needs no rewrite and counts as a
        // successful removal.
        if (!m_disk.contains(key))
            return std::nullopt;
        m_disk.remove(key);
        return save();
    }

private:
    // Turns a value into its encrypted JSON form: text to UTF-8, sealed together with the storage
    // key, then base64, because JSON cannot carry raw bytes. An empty result from seal() becomes
    // Undefined, which callers must check before storing it.
    static QJsonValue sealedForm(const QString &key, const QJsonValue &value)
    {
        const QString text = value.isBool() ? (value.toBool() ? u"true"_s : u"false"_s) : value.toString();
        const QByteArray sealed = UtilsSecretBox::seal(text.toUtf8(), key.toUtf8());
        if (sealed.isEmpty())
            return QJsonValue(QJsonValue::Undefined);
        return QJsonObject{{kSealedKey, QString::fromLatin1(sealed.toBase64())}};
    }

    // Reverses sealedForm() and must pass the key in the same UTF-8 form. The result is nullopt
    // when the box does not open.
    static std::optional<QString> openSealed(const QString &key, const QJsonValue &stored)
    {
        const QByteArray blob = QByteArray::fromBase64(stored.toObject().value(kSealedKey).toString().toLatin1());
        const auto plain = UtilsSecretBox::open(blob, key.toUtf8());
        if (!plain)
            return std::nullopt;
        return QString::fromUtf8(*plain);
    }

    // Being noreturn, it lets load() carry on after the failed check without a return of its own.
    // The exception leaves init() before the store is taken over.
    [[noreturn]] void unreadable(const QString &reason)
    {
        TaggedLogger::error(kTag, u"the store file "_s + m_path + u" cannot be read ("_s + reason +
                                      u"); it is left as it is"_s);
        throw StoreUnreadableError(m_path, reason);
    }

    // Keeps a file the store cannot use next to it, so that whatever it holds
    // can still be recovered by hand, and starts empty.
    void moveAside(const QString &reason)
    {
        // UTC with milliseconds keeps the names of successive files apart and in time order, and
        // QFile::rename() does not overwrite an existing file. The format has no colons, which
        // some file systems refuse.
        const QString aside =
            m_path + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
        // Copying is the second choice when renaming fails; the original is deleted only after
        // copy() has reported success.
        if (QFile::rename(m_path, aside) || (QFile::copy(m_path, aside) && QFile::remove(m_path))) {
            TaggedLogger::error(kTag, u"the store file "_s + m_path + u' ' + reason + u"; moved to "_s + aside +
                                          u", starting with an empty store"_s);
            return;
        }
        // Writing now would replace the only copy: keep changes in memory.
        m_readOnly = true;
        TaggedLogger::error(kTag, u"the store file "_s + m_path + u' ' + reason +
                                      u" and cannot be moved aside; starting empty, changes will not be saved"_s);
    }

    // Writes the complete m_disk, not just the changed key. Returns nullopt on success and the
    // reason otherwise.
    std::optional<QString> save()
    {
        if (m_readOnly)
            return u"the store file could not be moved aside at start"_s;
        const QByteArray bytes =
            QJsonDocument(QJsonObject{{kFormatKey, kFormat}, {kValuesKey, m_disk}}).toJson(QJsonDocument::Indented);
        // The result needs no check here: if the directory is missing, opening the file below
        // fails and supplies the reason.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // QSaveFile writes to a temporary file and replaces the target in commit(). Leaving early
        // without a commit keeps the previous store file.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        // flush() hands Qt's buffer to the kernel. It has to come before fsync(), which covers
        // only what the kernel already has.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
#ifdef Q_OS_UNIX
        // Pairing and connection details are nobody else's business.
        ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
        // Data first, then the rename that publishes it, then the directory
        // entry: after a power cut the file is either the old or the new one.
        if (::fsync(file.handle()) != 0) {
            file.cancelWriting();
            return u"fsync failed"_s;
        }
#endif
        if (!file.commit())
            return file.errorString();
#ifdef Q_OS_UNIX
        // The rename is recorded in the directory, so that is synced as well. The new file is
        // already in place by now, so a failure here does not turn the save into an error.
        const int dirFd = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
#endif
        return std::nullopt;
    }

    QString m_path;
    // What the next save() writes: credentials in sealed form, plus entries that could not be
    // read.
    QJsonObject m_disk;
    // What value() returns. It can lack keys that m_disk has (unreadable entries) and hold keys
    // that m_disk lacks (credentials that could not be sealed).
    QHash<QString, QJsonValue> m_plain;
    // Set by moveAside() and not cleared again, so save() refuses for the life of this object.
    bool m_readOnly = false;
};

namespace {

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// "getString[key][value]", or "getString[key]" for a credential.
QString accessLine(const QString &label, const QString &key, const QString &value)
{
    QString line = label + u'[' + key + u']';
    if (!UtilsRedaction::isCredentialStorageKey(key))
        line += u'[' + value + u']';
    return line;
}

void notOpen(const QString &label, const QString &key)
{
    TaggedLogger::error(kTag, label + u'[' + key + u"] called before init(); the store is not open"_s);
}

// Does nothing without a reason, so the result of put() or remove() can be passed straight in. The
// value itself is not part of the message.
void notSaved(const QString &label, const QString &key, const std::optional<QString> &reason)
{
    if (reason)
        TaggedLogger::error(kTag, label + u'[' + key + u"] was not saved to disk: "_s + *reason);
}

} // namespace

// The base class is initialised before the members, so the message is built from path and reason
// before they are moved from.
StoreUnreadableError::StoreUnreadableError(QString path, QString reason)
    : std::runtime_error(QString(u"the store file "_s + path + u" cannot be read: "_s + reason).toStdString()),
      m_path(std::move(path)), m_reason(std::move(reason))
{}

ToolsStorage::ToolsStorage() = default;
// Defaulted here rather than in the header, because unique_ptr needs the complete KeyValueStore to
// delete it.
ToolsStorage::~ToolsStorage() = default;

QCoro::Task<void> ToolsStorage::init()
{
    if (m_store)
        co_return;
    auto store = std::make_unique<KeyValueStore>(AppPaths::storeDir());
    store->load();
    // Assigned only after load() has returned. If it throws, the store stays closed and init() can
    // be called again.
    m_store = std::move(store);
}

bool ToolsStorage::isOpen() const
{
    return m_store != nullptr;
}

QString ToolsStorage::filePath() const
{
    return m_store ? m_store->path() : QString();
}

std::optional<QString> ToolsStorage::getStringNullable(const QString &key)
{
    if (!m_store) {
        notOpen(u"getString"_s, key);
        return std::nullopt;
    }
    std::optional<QString> value;
    if (const auto stored = m_store->value(key))
        value = stored->isBool() ? boolText(stored->toBool()) : stored->toString();
    TaggedLogger::info(kTag, accessLine(u"getString"_s, key, value.value_or(u"null"_s)));
    return value;
}

// A missing key and a stored empty text look the same here; getStringNullable() tells them apart.
QString ToolsStorage::getString(const QString &key)
{
    return getStringNullable(key).value_or(QString());
}

void ToolsStorage::putString(const QString &key, const QString &value)
{
    if (!m_store) {
        notOpen(u"putString"_s, key);
        return;
    }
    TaggedLogger::info(kTag, accessLine(u"putString"_s, key, value));
    notSaved(u"putString"_s, key, m_store->put(key, value));
}

bool ToolsStorage::getBool(const QString &key, bool withLogs)
{
    if (!m_store) {
        notOpen(u"getString"_s, key);
        return false;
    }
    bool value = false;
    // Text is compared exactly, so "TRUE" and "1" read as false. The text branch also serves
    // booleans that were sealed and loaded again.
    if (const auto stored = m_store->value(key))
        value = stored->isBool() ? stored->toBool() : stored->toString() == u"true"_s;
    // withLogs silences this line only; a call before init() is still reported.
    if (withLogs)
        TaggedLogger::info(kTag, accessLine(u"getString"_s, key, boolText(value)));
    return value;
}

void ToolsStorage::putBool(const QString &key, bool value)
{
    if (!m_store) {
        notOpen(u"putString"_s, key);
        return;
    }
    TaggedLogger::info(kTag, accessLine(u"putString"_s, key, boolText(value)));
    // Stored as a JSON boolean, not as text, unless the key is a credential and the value gets
    // sealed.
    notSaved(u"putString"_s, key, m_store->put(key, value));
}

void ToolsStorage::remove(const QString &key)
{
    if (!m_store) {
        notOpen(u"remove"_s, key);
        return;
    }
    const auto failure = m_store->remove(key);
    TaggedLogger::info(kTag, u"remove["_s + key + u']');
    notSaved(u"remove"_s, key, failure);
}
