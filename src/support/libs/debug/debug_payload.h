#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class JsonSerializableModel;

// One named value of the data viewer: a plain value, or a list of children
// (the elements of an array or the entries of an object).
class DebugValue
{
public:
    virtual ~DebugValue() = default;
    QString name;
    // Whether the filter occurs (any letter case) in it or, for a list, in
    // any child; an empty filter is in everything.
    virtual bool containsText(const QString &filter) const = 0;
    virtual QString toFilteredText(const QString &filter) const = 0;
};

class DebugValueSimple final : public DebugValue
{
public:
    DebugValueSimple(QString n, QString v) : value(std::move(v)) { name = std::move(n); }
    QString value;
    bool containsText(const QString &filter) const override;
    QString toFilteredText(const QString &filter) const override;
};

class DebugValueList final : public DebugValue
{
public:
    QString title;
    QList<std::shared_ptr<DebugValue>> children;
    bool containsText(const QString &filter) const override;
    QString toFilteredText(const QString &filter) const override;
};

struct DebugItem {
    QString name;
    QList<std::shared_ptr<DebugValue>> values;
    QList<std::shared_ptr<DebugValue>> getFilteredValues(const QString &filter) const;
};

// What a screen hands the data viewer: a title and named items, in the order
// they were put.
class DebugPayload
{
public:
    explicit DebugPayload(QString title = {}) : m_title(std::move(title)) {}

    const QString &title() const { return m_title; }
    // The keys of the object reached by `path` (the keys from the item down
    // to it, list positions left out) in the order a person reads them; keys
    // it does not name follow in Qt's order (sorted).
    using KeyOrder = std::function<QStringList(const QStringList &path)>;

    // Putting a name again replaces that item where it stands.
    void put(const QString &name, const QJsonValue &value, const KeyOrder &keyOrder = {});
    void put(const QString &name, const JsonSerializableModel &model);
    const QList<DebugItem> &getItems() const { return m_items; }
    // The export: for every item with something matching, a line with the
    // title and ":", then its values.
    QString toFilteredText(const QString &filter) const;

    static std::shared_ptr<DebugValue> _parseValue(const QString &name, const QJsonValue &value,
                                                   const KeyOrder &keyOrder = {}, const QStringList &path = {});
    // "42", "true", "null", the text itself.
    static QString valueText(const QJsonValue &value);

private:
    QString m_title;
    QList<DebugItem> m_items;
};
