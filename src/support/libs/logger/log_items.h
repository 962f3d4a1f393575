#pragma once

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One entry of the logs screen, parsed back from a log line.
class LogItem
{
public:
    enum class Kind { text, request, title };

    virtual ~LogItem() = default;
    virtual Kind kind() const { return Kind::text; }

    QString rawText;
    // "14:05:07", or "" when the line does not start with a time.
    QString dateText;
    QString displayText;
    bool isOldSession = false;
    QString logLevel;
    QColor color;
    bool expanded = false;
};

using LogItemText = LogItem;

class LogItemTitle final : public LogItem
{
public:
    Kind kind() const override { return Kind::title; }
};

// A line of the HTTP client's compact log, unfolded into its parts.
class LogItemRequest final : public LogItem
{
public:
    Kind kind() const override { return Kind::request; }
    // "=> GET https://…"
    QString url;
    std::optional<QString> code;
    std::optional<QString> headers;
    QString data;
    std::optional<QJsonValue> dataJson;
    std::optional<QJsonValue> headersJson;
    // Answered with 400 to 599.
    bool hasError() const;
};

// The parsing and filtering behind the logs screen; no widgets, so it can
// be tested on its own and fed any line at all.
namespace LogItems {

inline const QColor kRed{0xE7, 0x4C, 0x3C};
inline const QColor kYellow{0xF1, 0xC4, 0x0F};
inline const QColor kWhite{Qt::white};

// Every line is shown through the redaction of the log itself: a line
// written by an older program or by hand may still carry a credential or a
// whole phone number.
std::shared_ptr<LogItem> mapLogs(const QString &line, bool isOldSession);
std::shared_ptr<LogItem> title(const QString &text);
void parseRequest(LogItemRequest &item);

// The bracketed pairs of an error line: "url", "code", "headers", "data".
QList<std::pair<QString, QString>> getInfo(const QString &text);
QString recognizeString(const QString &text);
// JSON, or a printed map such as "{a: b, c: d}" taken as an object of texts.
std::optional<QJsonValue> tryParseJson(const std::optional<QString> &text);

// What the screen lists: filter names and the search text are lower-case.
struct Filter {
    QStringList included;
    QStringList excluded;
    QString search;
    bool isIncluded(const QString &name) const { return included.contains(name.toLower()); }
    bool isExcluded(const QString &name) const { return excluded.contains(name.toLower()); }
    // A tap: included or excluded names go back to neutral, others are included.
    void onTap(const QString &name);
    // A long press: the same, but neutral names are excluded.
    void onLongPress(const QString &name);
};
QList<std::shared_ptr<LogItem>> displayed(const QList<std::shared_ptr<LogItem>> &all, const Filter &filter);

// The pieces of `text` for highlighting: each with whether it is an
// occurrence of `search` (any letter case, left to right, not overlapping).
QList<std::pair<QString, bool>> splitBySearch(const QString &text, const QString &search);

} // namespace LogItems
