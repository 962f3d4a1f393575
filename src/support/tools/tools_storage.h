#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class KeyValueStore;

// The store file exists but cannot be opened or read.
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
// value and kept encrypted at rest (UtilsSecretBox). A write is on disk when
// the call returns: it survives the process being killed right after.
//
// Values live in one JSON file, "store.json" under AppPaths::storeDir(),
// replaced atomically on every change. A file whose content cannot be parsed
// is moved aside as "store.json.corrupt-<time>" and the store starts empty.
// A file that cannot be opened or read (permissions, an I/O error) is not
// corrupt: it may hold the pairing, so init() fails with StoreUnreadableError
// and leaves it as it is.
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
    // Throws StoreUnreadableError when the file is there but unreadable.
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
