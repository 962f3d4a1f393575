#pragma once

#include <QString>

#include <stdexcept>

// A JSON document that does not have the shape a record expects. The path
// names the offending key from the record that was asked to parse, e.g.
// "order.orderItems[2].primary.price"; it is empty for faults of the
// document as a whole.
class JsonParseError final : public std::runtime_error
{
public:
    JsonParseError(const QString &path, const QString &reason)
        : std::runtime_error((path.isEmpty() ? reason : path + QStringLiteral(": ") + reason).toStdString()),
          m_path(path), m_reason(reason)
    {}

    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString m_path;
    QString m_reason;
};
