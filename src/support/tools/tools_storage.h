#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class KeyValueStore;

// The store exists but cannot be opened or read.
class StoreUnreadableError final : public std::runtime_error
{
public:
    StoreUnreadableError(QString path, QString reason);
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// The persistent key-value store of texts and booleans. Every access is logged
// with the tag "ToolsStorage"; the credential keys are logged without their
// value and kept encrypted at rest (UtilsSecretBox).
//
// Values live in one JSON file, "store.json" under AppPaths::storeDir(),
// replaced whole on every change; the UI thread only hands the bytes to the
// kernel, so a write survives the process being killed right after the call.
// A thread of the store then puts it on the disk and keeps the same bytes,
// synced, as "store.json.previous": whatever a power cut leaves of the store
// file, one good generation is on the disk.
//
// A store file whose content cannot be parsed (cut short, emptied, NUL bytes)
// is moved aside as "store.json.corrupt-<time>" and the previous generation is
// read instead; only when that does not read either does the store start
// empty. A file that cannot be opened or read (permissions on it or on a
// folder on its way, an I/O error) is not damaged: it may hold the pairing, so
// init() fails with StoreUnreadableError and leaves it as it is.
//
// A write the disk refuses (full, read-only) is kept in memory, logged, and
// tried again until the disk takes it; the files on the disk stay as they were.
//
// A boolean read of a text value is true only for "true"; a text read of a
// boolean gives "true" or "false".
class ToolsStorage final
{
    Q_DISABLE_COPY_MOVE(ToolsStorage)
public:
    ToolsStorage();
    ~ToolsStorage();

    // Opens the store under AppPaths::storeDir(); a second call does nothing.
    // Throws StoreUnreadableError when the store is there but unreadable.
    QCoro::Task<void> init();
    bool isOpen() const;
    // The store file (empty before init()).
    QString filePath() const;

    std::optional<QString> getStringNullable(const QString &key);
    QString getString(const QString &key);
    void putString(const QString &key, const QString &value);
    bool getBool(const QString &key, bool withLogs = true);
    void putBool(const QString &key, bool value);
    void remove(const QString &key);

private:
    std::unique_ptr<KeyValueStore> m_store;
};
