#include "support/tools/tools_storage.h"

#include "support/app/app_paths.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_durable_file.h"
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
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"ToolsStorage"_s;
const QString kFileName = u"store.json"_s;
const QString kPreviousSuffix = u".previous"_s;
constexpr int kFormat = 1;
const QString kFormatKey = u"format"_s;
const QString kValuesKey = u"values"_s;
const QString kSealedKey = u"sealed"_s;
// A full or read-only disk may take writes again at any time (space freed,
// remounted): the store tries again, soon at first, then every half minute.
constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLastRetry{30000};

// The values object of a store file, or why the file cannot be one.
struct Parsed {
    QJsonObject values;
    int format = kFormat;
    std::optional<QString> damage;
};

Parsed parse(const QByteArray &bytes)
{
    Parsed parsed;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        parsed.damage = u"is not valid JSON ("_s + error.errorString() + u" at offset "_s +
                        QString::number(error.offset) + u')';
    } else if (!doc.isObject() || !doc.object().value(kValuesKey).isObject()) {
        parsed.damage = u"has no \"values\" object"_s;
    } else {
        parsed.values = doc.object().value(kValuesKey).toObject();
        parsed.format = doc.object().value(kFormatKey).toInt(kFormat);
    }
    return parsed;
}

} // namespace

// Puts each generation the UI thread wrote on the disk, off the UI thread: it
// syncs the store file, then writes the same bytes, synced, as the previous
// generation beside it. So one good generation is always on the disk, whatever
// a power cut leaves of the store file the UI thread has just replaced.
// Generations come in order and only the newest one waiting is written: an
// older one never lands after a newer one.
class GenerationSyncer final
{
public:
    GenerationSyncer(QString current, QString previous)
        : m_current(std::move(current)), m_previous(std::move(previous))
    {}

    // Finishes the generation it was given, then ends.
    ~GenerationSyncer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void hand(QByteArray bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_next = std::move(bytes);
            if (!m_thread.joinable())
                m_thread = std::thread(&GenerationSyncer::run, this);
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        bool failing = false;
        for (;;) {
            QByteArray bytes;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_next.has_value(); });
                if (!m_next)
                    return;
                bytes = *std::exchange(m_next, std::nullopt);
            }
            auto failure = UtilsDurableFile::sync(m_current);
            if (!failure)
                failure = UtilsDurableFile::replace(m_previous, bytes, true);
            if (failure) {
                TaggedLogger::error(kTag, u"the store file "_s + m_current +
                                              u" could not be put on the disk with its previous generation ("_s +
                                              *failure + u"); the last one that was stays"_s);
            } else if (failing) {
                TaggedLogger::info(kTag, u"the store file "_s + m_current + u" is on the disk again"_s);
            }
            failing = failure.has_value();
        }
    }

    const QString m_current;
    const QString m_previous;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<QByteArray> m_next;
    bool m_stop = false;
    std::thread m_thread;
};

// The file behind ToolsStorage. Keeps two views of the values: as they are on
// disk (credentials sealed) and as the program reads them. An entry that
// cannot be read (a sealed value whose key is gone, an unknown type) stays on
// disk untouched until it is overwritten or removed, so nothing is lost by
// merely opening the store.
class KeyValueStore final
{
public:
    explicit KeyValueStore(const QString &dir)
        : m_path(dir + u'/' + kFileName), m_previousPath(m_path + kPreviousSuffix),
          m_syncer(std::make_unique<GenerationSyncer>(m_path, m_previousPath))
    {}

    ~KeyValueStore()
    {
        m_closing = true;
        if (m_unsaved) {
            if (const auto failure = save())
                TaggedLogger::error(kTag, u"the store file "_s + m_path + u" could not be written at exit ("_s +
                                              *failure + u"); what changed since it last was is lost"_s);
        }
        m_retry.reset();
        m_syncer.reset();
    }

    const QString &path() const { return m_path; }

    void load()
    {
        const auto current = UtilsDurableFile::read(m_path);
        // Not being able to read the file says nothing about what it holds.
        if (current.state == UtilsDurableFile::ReadResult::State::unreadable)
            unreadable(m_path, current.reason);
        std::optional<QString> damage;
        if (current.state == UtilsDurableFile::ReadResult::State::read) {
            Parsed parsed = parse(current.bytes);
            if (!parsed.damage) {
                adopt(parsed);
                keepAsPrevious(current.bytes);
                return;
            }
            damage = parsed.damage;
        }

        // No usable store file: what a power cut or a failing disk leaves.
        // The previous generation beside it holds what was there before.
        const auto previous = UtilsDurableFile::read(m_previousPath);
        if (previous.state == UtilsDurableFile::ReadResult::State::unreadable)
            unreadable(m_previousPath, previous.reason);
        std::optional<QString> previousDamage;
        if (previous.state == UtilsDurableFile::ReadResult::State::read) {
            Parsed parsed = parse(previous.bytes);
            if (!parsed.damage) {
                QString line = u"the store file "_s + m_path;
                if (damage)
                    line += u' ' + *damage + u"; moved to "_s + moveAside(m_path);
                else
                    line += u" is missing"_s;
                TaggedLogger::error(kTag, line + u"; reading its previous generation "_s + m_previousPath);
                adopt(parsed);
                // The store file whole again, as an older program reads it.
                m_unsaved = true;
                if (const auto failure = save())
                    TaggedLogger::error(kTag, u"the store file "_s + m_path + u" was not written again: "_s + *failure);
                return;
            }
            previousDamage = parsed.damage;
        }
        if (!damage && !previousDamage)
            return; // first run
        if (damage)
            TaggedLogger::error(kTag, u"the store file "_s + m_path + u' ' + *damage + u"; moved to "_s +
                                          moveAside(m_path) + u", starting with an empty store"_s);
        if (previousDamage)
            TaggedLogger::error(kTag, u"the previous generation "_s + m_previousPath + u' ' + *previousDamage +
                                          u"; moved to "_s + moveAside(m_previousPath) +
                                          (damage ? QString() : u", starting with an empty store"_s));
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
        if (onDisk && current != m_plain.constEnd() && *current == value && !m_unsaved)
            return std::nullopt;
        QJsonValue stored = value;
        if (UtilsRedaction::isCredentialStorageKey(key)) {
            stored = sealedForm(key, value);
            if (stored.isUndefined()) {
                // Never fall back to keeping a credential in the clear; it is
                // held for this run only.
                m_plain.insert(key, value);
                m_disk.remove(key);
                m_unsaved = true;
                save();
                return u"it could not be encrypted"_s;
            }
        }
        m_plain.insert(key, value);
        m_disk.insert(key, stored);
        m_unsaved = true;
        return save();
    }

    std::optional<QString> remove(const QString &key)
    {
        m_plain.remove(key);
        if (!m_disk.contains(key))
            return std::nullopt;
        m_disk.remove(key);
        m_unsaved = true;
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

    [[noreturn]] static void unreadable(const QString &path, const QString &reason)
    {
        TaggedLogger::error(kTag, u"the store file "_s + path + u" cannot be read ("_s + reason +
                                      u"); it is left as it is"_s);
        throw StoreUnreadableError(path, reason);
    }

    void adopt(const Parsed &parsed)
    {
        if (parsed.format != kFormat)
            TaggedLogger::error(kTag, u"the store file "_s + m_path + u" has format "_s +
                                          QString::number(parsed.format) + u"; reading it as format "_s +
                                          QString::number(kFormat));
        m_disk = parsed.values;
        bool resealed = false;
        for (auto it = m_disk.begin(); it != m_disk.end(); ++it) {
            const QString key = it.key();
            const QJsonValue stored = it.value();
            if (stored.isString() || stored.isBool()) {
                m_plain.insert(key, stored);
                // A credential written in the clear (by hand or by an older
                // build) is sealed now rather than left readable on disk.
                if (UtilsRedaction::isCredentialStorageKey(key)) {
                    const QJsonValue sealed = sealedForm(key, stored);
                    if (!sealed.isUndefined()) {
                        it.value() = sealed;
                        resealed = true;
                    }
                }
            } else if (stored.isObject() && stored.toObject().value(kSealedKey).isString()) {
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
        if (resealed) {
            m_unsaved = true;
            if (const auto failure = save())
                TaggedLogger::error(kTag, u"the store file "_s + m_path + u" was not written again: "_s + *failure);
        }
    }

    // A store read well from the disk is the previous generation of the next
    // one. A program from before there were generations (or a damaged
    // previous one) leaves none: it is made here, at start, before anything
    // replaces the store file.
    void keepAsPrevious(const QByteArray &bytes)
    {
        const auto previous = UtilsDurableFile::read(m_previousPath);
        if (previous.state == UtilsDurableFile::ReadResult::State::read &&
            (previous.bytes == bytes || !parse(previous.bytes).damage))
            return;
        if (const auto failure = UtilsDurableFile::replace(m_previousPath, bytes, true))
            TaggedLogger::error(kTag, u"the previous generation "_s + m_previousPath + u" could not be written ("_s +
                                          *failure + u"); the store has no spare copy on the disk"_s);
    }

    // Keeps a file the store cannot use next to it, so that whatever it holds
    // can still be recovered by hand. Where it cannot be moved (a read-only
    // disk), nothing is written over it until it can.
    QString moveAside(const QString &path)
    {
        const QString aside =
            path + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
        if (QFile::rename(path, aside) || (QFile::copy(path, aside) && QFile::remove(path)))
            return aside;
        m_toMoveAside.append(path);
        return aside + u" (not yet: it cannot be moved, nothing is written over it until it can)"_s;
    }

    std::optional<QString> movePendingAside()
    {
        while (!m_toMoveAside.isEmpty()) {
            const QString path = m_toMoveAside.first();
            const QString aside =
                path + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
            if (!QFile::exists(path) || QFile::rename(path, aside)) {
                m_toMoveAside.removeFirst();
                continue;
            }
            return u"the damaged file "_s + path + u" cannot be moved aside"_s;
        }
        return std::nullopt;
    }

    // Replaces the store file; the previous generation follows off the UI
    // thread. The kernel has the bytes when this returns: a killed process
    // loses nothing. A failure keeps everything in memory and tries again.
    std::optional<QString> save()
    {
        auto failure = movePendingAside();
        QByteArray bytes;
        if (!failure) {
            bytes = QJsonDocument(QJsonObject{{kFormatKey, kFormat}, {kValuesKey, m_disk}})
                        .toJson(QJsonDocument::Indented);
            QDir().mkpath(QFileInfo(m_path).absolutePath());
            failure = UtilsDurableFile::replace(m_path, bytes, false);
        }
        if (failure) {
            if (!m_closing && (!m_retry || !m_retry->isActive()))
                retryIn(m_retryDelay);
            return *failure + u"; kept in memory, written again once the disk takes it"_s;
        }
        m_unsaved = false;
        if (m_failedRetries > 0)
            TaggedLogger::info(kTag, u"the store file "_s + m_path + u" is written again after "_s +
                                         QString::number(m_failedRetries) + u" failed attempts"_s);
        m_failedRetries = 0;
        m_retryDelay = kFirstRetry;
        if (m_retry)
            m_retry->stop();
        m_syncer->hand(std::move(bytes));
        return std::nullopt;
    }

    void retryIn(std::chrono::milliseconds delay)
    {
        if (!m_retry) {
            m_retry = std::make_unique<QTimer>();
            m_retry->setSingleShot(true);
            QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] { retry(); });
        }
        m_retry->start(delay);
    }

    void retry()
    {
        if (!m_unsaved)
            return;
        ++m_failedRetries;
        m_retryDelay = std::min(m_retryDelay * 2, kLastRetry);
        save();
    }

    const QString m_path;
    const QString m_previousPath;
    QJsonObject m_disk;
    QHash<QString, QJsonValue> m_plain;
    // Damaged files still in the way of the store file.
    QStringList m_toMoveAside;
    // What is in memory is not in the store file yet.
    bool m_unsaved = false;
    bool m_closing = false;
    int m_failedRetries = 0;
    std::chrono::milliseconds m_retryDelay = kFirstRetry;
    std::unique_ptr<QTimer> m_retry;
    std::unique_ptr<GenerationSyncer> m_syncer;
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
