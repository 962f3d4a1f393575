/*
 * Turns JSON into a tree of named values and renders that tree as text narrowed by a filter.
 * Putting a value parses it recursively into simple values and lists, and stores the result under
 * an item name. Exporting walks the stored items in order, asks each for its matching values, and
 * lets those values print themselves with the same filter. Parsed nodes are held by shared
 * pointers, so filtered results share nodes with the payload instead of copying them.
 */
#include "support/libs/debug/debug_payload.h"

#include "support/libs/json_serializable/json_serializable_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

bool DebugValueSimple::containsText(const QString &filter) const
{
    return filter.isEmpty() || name.contains(filter, Qt::CaseInsensitive) ||
           value.contains(filter, Qt::CaseInsensitive);
}

QString DebugValueSimple::toFilteredText(const QString &filter) const
{
    return containsText(filter) ? name + u": "_s + value : QString();
}

bool DebugValueList::containsText(const QString &filter) const
{
    // The title carries the name plus the element count, so "2" also matches a list titled "tags
    // [ 2 ]".
    if (filter.isEmpty() || title.contains(filter, Qt::CaseInsensitive))
        return true;
    for (const auto &child : children)
        if (child->containsText(filter))
            return true;
    return false;
}

QString DebugValueList::toFilteredText(const QString &filter) const
{
    if (children.isEmpty())
        return {};
    QString out = title + u':';
    for (const auto &child : children)
        out += u'\n' + child->toFilteredText(filter);
    return out;
}

QList<std::shared_ptr<DebugValue>> DebugItem::getFilteredValues(const QString &filter) const
{
    // A match on the item's own name selects all its values, even those that don't contain the
    // filter themselves.
    if (filter.isEmpty() || name.contains(filter, Qt::CaseInsensitive))
        return values;
    QList<std::shared_ptr<DebugValue>> out;
    for (const auto &v : values)
        if (v->containsText(filter))
            out << v;
    return out;
}

QString DebugPayload::valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return u"null"_s;
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Below 9.0e15 a double holds every whole number exactly and fits qint64, so 42.0 prints
        // as "42". The finite check comes first to keep infinity and NaN out of the cast;
        // fractions and larger numbers get 17 significant digits, enough to restore the same
        // double.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

std::shared_ptr<DebugValue> DebugPayload::_parseValue(const QString &name, const QJsonValue &value,
                                                      const KeyOrder &keyOrder, const QStringList &path)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        auto list = std::make_shared<DebugValueList>();
        list->name = name;
        list->title = name + u"  [ "_s + QString::number(array.size()) + u" ]"_s;
        // Elements are numbered from 1: "tags" holding [5, 7] gives "tags_1" and "tags_2". The
        // path is passed on unchanged, so objects in one array share a key order.
        for (qsizetype i = 0; i < array.size(); ++i)
            list->children << _parseValue(name + u'_' + QString::number(i + 1), array.at(i), keyOrder, path);
        return list;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        auto list = std::make_shared<DebugValueList>();
        list->name = name;
        list->title = name + u"  { "_s + QString::number(object.size()) + u" }"_s;
        QStringList keys = keyOrder ? keyOrder(path) : QStringList();
        // Keys the object lacks must go, or they would be shown as "null". With keys a, b, c and
        // an order of c, x, the result is c, a, b.
        keys.removeIf([&](const QString &key) { return !object.contains(key); });
        for (const QString &key : object.keys())
            if (!keys.contains(key))
                keys << key;
        for (const QString &key : std::as_const(keys))
            list->children << _parseValue(key, object.value(key), keyOrder, path + QStringList{key});
        return list;
    }
    return std::make_shared<DebugValueSimple>(name, valueText(value));
}

void DebugPayload::put(const QString &name, const QJsonValue &value, const KeyOrder &keyOrder)
{
    DebugItem item;
    item.name = name;
    const auto parsed = _parseValue(name, value, keyOrder);
    // A top-level array or object is unwrapped because the item already bears its name. An empty
    // one leaves the item without values, and the export then skips it.
    if (auto list = std::dynamic_pointer_cast<DebugValueList>(parsed))
        item.values = list->children;
    else
        item.values = {parsed};
    for (DebugItem &existing : m_items) {
        if (existing.name == name) {
            existing = std::move(item);
            return;
        }
    }
    m_items << std::move(item);
}

void DebugPayload::put(const QString &name, const JsonSerializableModel &model)
{
    put(name, QJsonValue(model.toJson()));
}

QString DebugPayload::toFilteredText(const QString &filter) const
{
    QString out;
    for (const DebugItem &item : m_items) {
        const auto values = item.getFilteredValues(filter);
        if (values.isEmpty())
            continue;
        out += u'\n' + m_title + u':';
        for (const auto &v : values)
            out += u'\n' + v->toFilteredText(filter);
    }
    return out;
}
