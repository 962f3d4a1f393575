/*
 * Parses log lines back into entries for display and selects which of them to list. mapLogs()
 * redacts the line first, splits off the time, chooses the entry type, and passes request lines to
 * parseRequest(), which cuts them into address, code, headers and data. Error lines with another
 * order of parts are rearranged by recognizeString() before that cutting. displayed() and
 * splitBySearch() work later on the finished display text.
 */
#include "support/libs/logger/log_items.h"

#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <stdexcept>

using namespace Qt::StringLiterals;

bool LogItemRequest::hasError() const
{
    if (!code)
        return false;
    // Text that is not a number leaves ok false and so counts as no error: "404" gives true, "200"
    // and "abc" give false.
    bool ok = false;
    const int value = code->trimmed().toInt(&ok);
    return ok && value >= 400 && value <= 599;
}

namespace LogItems {

namespace {
// The whole line: "." stops at a line break and the end is the very end, so
// a line that holds a break (a stack trace) does not match.
const QRegularExpression &linePattern()
{
    static const QRegularExpression re(
        uR"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(?:\.\d+)?)(?: \[([A-Z])\])?\s*(.*)\z)"_s);
    return re;
}

QColor colorFor(const QString &level)
{
    if (level == u"E"_s)
        return kRed;
    if (level == u"W"_s)
        return kYellow;
    return kWhite;
}

// Dart's substring throws where QString::mid would quietly clip; the
// request parser keeps the stricter reading so a cut line is reported.
QString checkedMid(const QString &text, qsizetype start, qsizetype end)
{
    if (start < 0 || end < start || end > text.size())
        throw std::out_of_range("the line is shorter than its brackets");
    return text.mid(start, end - start);
}

QString between(const QString &text, bool lastClose)
{
    // Data may contain "]" itself, so its end is the last one: data[{"a":[1]}] gives {"a":[1]},
    // where the first "]" would cut it after the 1. Without any "]" the end is -1 and checkedMid()
    // throws.
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = lastClose ? text.lastIndexOf(u']') : text.indexOf(u']');
    return checkedMid(text, open + 1, close);
}
} // namespace

std::shared_ptr<LogItem> mapLogs(const QString &line, bool isOldSession)
{
    // Redaction comes first because every field below is cut from this text.
    const QString raw = UtilsRedaction::text(line);
    const QRegularExpressionMatch m = linePattern().match(raw);
    QString dateText;
    QString displayText = raw;
    if (m.hasMatch()) {
        // In "2024-01-02 14:05:07.123" the date and its space fill positions 0 to 10, so eight
        // characters from 11 are "14:05:07".
        dateText = m.captured(1).mid(11, 8);
        displayText = m.captured(3);
    }
    std::shared_ptr<LogItem> item;
    if ((displayText.startsWith(u"Request <="_s) || displayText.startsWith(u"Request =>"_s)) && raw.contains(u"data"_s))
        item = std::make_shared<LogItemRequest>();
    else
        item = std::make_shared<LogItemText>();
    item->rawText = raw;
    item->dateText = dateText;
    item->displayText = displayText;
    item->isOldSession = isOldSession;
    // With six fraction digits the time fills positions 0 to 25, then come a space and "[", which
    // puts the level letter at 28. The length check also keeps that index in range.
    item->logLevel = raw.size() < 58 ? u"E"_s : QString(raw.at(28));
    item->color = colorFor(item->logLevel);
    // The cast relies on kind() being request for LogItemRequest alone. The display text must
    // already be set, since the parser reads it.
    if (item->kind() == LogItem::Kind::request)
        parseRequest(static_cast<LogItemRequest &>(*item));
    return item;
}

std::shared_ptr<LogItem> title(const QString &text)
{
    auto item = std::make_shared<LogItemTitle>();
    item->displayText = text;
    item->logLevel = u"I"_s;
    item->color = kWhite;
    return item;
}

void parseRequest(LogItemRequest &item)
{
    try {
        const QString &text = item.displayText;
        const qsizetype open = text.indexOf(u'[');
        const qsizetype close = text.indexOf(u']');
        if (open < 0 || close < 0)
            throw std::out_of_range("no bracket");
        item.url = checkedMid(text, open - 3, close).remove(u'[');
        QString rest = text.mid(close + 1).trimmed();
        if (rest.startsWith(u"ERROR "_s)) {
            const qsizetype headers = rest.indexOf(u"headers"_s);
            const qsizetype bracket = rest.indexOf(u'[');
            // When headers come before any bracket, the parts are put into the order the steps
            // below expect. Otherwise the words before the first bracket are skipped.
            if (headers >= 0 && (bracket < 0 || headers < bracket))
                rest = recognizeString(rest.mid(headers));
            else if (bracket >= 0)
                rest = rest.mid(bracket);
        }
        const QString echo = u"["_s + item.url.mid(3) + u"]"_s;
        if (rest.startsWith(echo))
            rest = rest.mid(echo.size()).trimmed();
        if (rest.startsWith(u"code["_s)) {
            item.code = between(rest, false);
            rest = rest.mid(rest.indexOf(u']') + 1).trimmed();
        }
        if (rest.startsWith(u"headers["_s)) {
            item.headers = between(rest, false);
            rest = rest.mid(rest.indexOf(u']') + 1).trimmed();
        }
        if (rest.startsWith(u"data["_s))
            item.data = between(rest, true).trimmed();
    } catch (const std::exception &e) {
        // Parts read before the failure stay in the item, and the JSON step below still runs on
        // them.
        logE(u"ScreenLogs"_s, QString::fromUtf8(e.what()));
    }
    item.dataJson = tryParseJson(item.data);
    item.headersJson = tryParseJson(item.headers);
}

QList<std::pair<QString, QString>> getInfo(const QString &input)
{
    QList<std::pair<QString, QString>> pairs;
    QString text = input.trimmed();
    while (!text.isEmpty()) {
        const qsizetype open = text.indexOf(u'[');
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open);
        if (close < 0)
            break;
        QString key = text.left(open).trimmed();
        const QString value = text.mid(open, close - open + 1);
        // The address stands in its brackets without a key, so it is recognised by its content.
        if (key.isEmpty() && value.contains(u"http"_s))
            key = u"url"_s;
        // A repeated key keeps its first place in the list but takes the last value.
        bool replaced = false;
        for (auto &pair : pairs) {
            if (pair.first == key) {
                pair.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            pairs.append({key, value});
        text = text.mid(close + 1).trimmed();
    }
    return pairs;
}

QString recognizeString(const QString &text)
{
    const auto pairs = getInfo(text);
    auto valueOf = [&pairs](const QString &key) -> std::optional<QString> {
        for (const auto &pair : pairs)
            if (pair.first == key)
                return pair.second;
        return std::nullopt;
    };
    QString out = valueOf(u"url"_s).value_or(QString());
    for (const QString &key : {u"code"_s, u"headers"_s, u"data"_s})
        if (const auto v = valueOf(key))
            out += key + *v;
    return out;
}

std::optional<QJsonValue> tryParseJson(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    auto decode = [](const QString &t) -> std::optional<QJsonValue> {
        // A bare value ("42", "\"a\"") is JSON too: wrap it to let Qt read it.
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson((u"["_s + t + u"]"_s).toUtf8(), &error);
        // The size check refuses text that is valid only thanks to the added brackets: an empty
        // text gives no element, and "1, 2" gives two.
        if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
            return std::nullopt;
        return UtilsRedaction::json(doc.array().at(0));
    };
    if (auto v = decode(*text))
        return v;
    // Only text that is not JSON gets here, as the added quotes would spoil real JSON. "{a: b, c:
    // d}" becomes {"a": "b", "c": "d"}, so numbers in such a map turn into texts.
    QString printed = *text;
    printed.replace(u"{"_s, u"{\""_s)
        .replace(u"}"_s, u"\"}"_s)
        .replace(u": "_s, u"\": \""_s)
        .replace(u", "_s, u"\", \""_s);
    return decode(printed);
}

void Filter::onTap(const QString &name)
{
    const QString n = name.toLower();
    if (included.removeAll(n) > 0)
        return;
    if (excluded.removeAll(n) > 0)
        return;
    // Reached only when the name was in neither list, which keeps a name from being included and
    // excluded at once.
    included << n;
}

void Filter::onLongPress(const QString &name)
{
    const QString n = name.toLower();
    if (included.removeAll(n) > 0)
        return;
    if (excluded.removeAll(n) > 0)
        return;
    excluded << n;
}

QList<std::shared_ptr<LogItem>> displayed(const QList<std::shared_ptr<LogItem>> &all, const Filter &filter)
{
    QList<std::shared_ptr<LogItem>> out;
    for (const auto &item : all) {
        // Only the display text is searched, in lower case. One included name is enough to stay,
        // one excluded name is enough to go, and the search text must match as well.
        const QString text = item->displayText.toLower();
        if (!filter.included.isEmpty()) {
            bool any = false;
            for (const QString &f : filter.included)
                any = any || text.contains(f);
            if (!any)
                continue;
        }
        bool dropped = false;
        for (const QString &f : filter.excluded)
            dropped = dropped || text.contains(f);
        if (dropped)
            continue;
        if (!filter.search.isEmpty() && !text.contains(filter.search))
            continue;
        out << item;
    }
    return out;
}

QList<std::pair<QString, bool>> splitBySearch(const QString &text, const QString &search)
{
    QList<std::pair<QString, bool>> parts;
    // An empty search would be found everywhere without moving forward, and the loop below would
    // not end.
    if (search.isEmpty()) {
        parts.append({text, false});
        return parts;
    }
    qsizetype from = 0;
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(search, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        if (at > from)
            parts.append({text.mid(from, at - from), false});
        parts.append({text.mid(at, search.size()), true});
        from = at + search.size();
    }
    // Adds the rest after the last match, or one empty piece for an empty text, so the result has
    // at least one piece and the pieces joined give the text back. "abcABC" searched for "bc"
    // gives a, bc, A, BC, with the second and fourth marked.
    if (from < text.size() || parts.isEmpty())
        parts.append({text.mid(from), false});
    return parts;
}

} // namespace LogItems
