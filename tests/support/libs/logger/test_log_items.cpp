/*
 * Checks how log text turns into list items: each sample line goes through LogItems::mapLogs, and
 * the resulting time, text, level, colour and request fields are compared with expected values.
 * Further tests cover the JSON reading behind request data, the tap and search filter, the
 * splitting of text around search hits, and behaviour on damaged input. Most tests are tables,
 * where Qt Test runs a slot once for each row of the slot with the same name plus _data. Test
 * slots share no state except the constants and the line builder at the top, so they can run in
 * any order.
 */
#include "support/fixtures.h"
#include "support/libs/logger/log_items.h"
#include "support/libs/logger/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

// Columns and QFETCH carry values through Qt's metatype system, and these declarations register
// the two optional types used there. An optional column lets a row tell an absent value from an
// empty one.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QJsonValue>)

namespace {
// With six fractional digits the time takes 26 characters, so after a space the label's bracket
// sits at index 27 and its letter at 28. Changing this length shifts every level the tests expect.
const QString kTime = u"2026-03-02 14:05:07.123456"_s;
// With a three-character label such as [I], the message starts at index 31: 26 for the time, a
// space, the label and another space.
QString line(const QString &label, const QString &message)
{
    return kTime + u' ' + label + u' ' + message;
}
const QString kUrl = u"https://pos.example.test/api/v1/payload/AB12"_s;
} // namespace

// The logs screen parses back what the logger and the HTTP client wrote.
class TestLogItems final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Column names and types here must match the QFETCH calls in mapLogs, which looks them up by
    // name at run time.
    void mapLogs_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("dateText");
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("isRequest");

        const QString info = u"[ServiceDevice.init] Вызван getDeviceName for the terminal"_s;
        QTest::newRow("info") << line(u"[I]"_s, info) << u"14:05:07"_s << info << u"I"_s << LogItems::kWhite << false;
        const QString warn = u"[StaffGuard.onWrongPin] Wrong settings PIN entered (1 in a row)"_s;
        QTest::newRow("warning is yellow")
            << line(u"[W]"_s, warn) << u"14:05:07"_s << warn << u"W"_s << LogItems::kYellow << false;
        // The whole line is only 31 + 5 = 36 characters. The label says I, yet the expected level
        // is E and the colour red, so length overrides the label. The time is still split off as
        // usual.
        QTest::newRow("shorter than 58 is an error, whatever its label")
            << line(u"[I]"_s, u"short"_s) << u"14:05:07"_s << u"short"_s << u"E"_s << LogItems::kRed << false;
        // The level x is a marker, not an expected value: the test slot then takes the character
        // at index 28 of the raw line, here the o of QCoreApplication. Without a leading time the
        // whole line is the display text and the date text is empty.
        QTest::newRow("a stack-trace line has no time")
            << u"#3  0x00007f1c2a3b4c5d in QCoreApplication::exec() () from /usr/lib/libQt6Core.so.6"_s << QString()
            << u"#3  0x00007f1c2a3b4c5d in QCoreApplication::exec() () from /usr/lib/libQt6Core.so.6"_s << u"x"_s
            << LogItems::kWhite << false;
        // The break stops the line from being split, so the time stays in the display text and the
        // date text is empty. The level is read by position all the same, which is why E and red
        // still come out.
        const QString multi = line(u"[E]"_s, u"Unhandled error: boom, and a long enough text\n#0 frame"_s);
        QTest::newRow("a line holding a break does not match")
            << multi << QString() << multi << u"E"_s << LogItems::kRed << false;
        // A label longer than one letter is not stripped, so [FATAL] stays at the front of the
        // display text. Index 28 then falls on its F, and that level is shown in white.
        const QString fatal = u"[FATAL] [App.start] the window could not be created at all"_s;
        QTest::newRow("a long label is part of the message")
            << kTime + u' ' + fatal << u"14:05:07"_s << fatal << u"F"_s << LogItems::kWhite << false;
        // Starting with Request is not enough to become a request item. This line has a method,
        // address and headers but no data part, so it stays plain text; the next row adds an empty
        // data[] and becomes a request.
        const QString noData = u"Request => [GET "_s + kUrl + u"] headers[{Accept: application/json}]"_s;
        QTest::newRow("a request without data is text")
            << line(u"[I]"_s, noData) << u"14:05:07"_s << noData << u"I"_s << LogItems::kWhite << false;
        const QString request = u"Request => [GET "_s + kUrl + u"] headers[{Accept: application/json}] data[]"_s;
        QTest::newRow("request") << line(u"[I]"_s, request) << u"14:05:07"_s << request << u"I"_s << LogItems::kWhite
                                 << true;
        // The level is read at the place a six-digit time puts it.
        QTest::newRow("milliseconds only: the level is read off by three")
            << u"2026-03-02 14:05:07.123 [E] "_s + request << u"14:05:07"_s << request << u"R"_s << LogItems::kWhite
            << true;
    }
    void mapLogs()
    {
        QFETCH(QString, raw);
        QFETCH(QString, dateText);
        QFETCH(QString, displayText);
        QFETCH(QString, level);
        QFETCH(QColor, color);
        QFETCH(bool, isRequest);
        TestEnv env;
        const auto item = LogItems::mapLogs(raw, true);
        QCOMPARE(item->rawText, raw);
        QCOMPARE(item->dateText, dateText);
        QCOMPARE(item->displayText, displayText);
        // Only the x marker reaches the second branch. It computes the letter from the raw line,
        // so that line must be at least 29 characters long.
        QCOMPARE(item->logLevel, level.size() == 1 && level != u"x"_s ? level : QString(raw.at(28)));
        QCOMPARE(item->color, color);
        QCOMPARE(item->kind() == LogItem::Kind::request, isRequest);
        QVERIFY(item->isOldSession);
    }

    // The expected url joins the arrow, the method and the address, so a sent request and its
    // answer differ at a glance. Code and headers are optional because a request has no code yet.
    void requestFields_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<std::optional<QString>>("headers");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("hasError");

        QTest::newRow("request") << u"Request => [POST "_s + kUrl +
                                        u"] headers[{Accept: application/json}] data[{\"code\":\"AB12\"}]"_s
                                 << u"=> POST "_s + kUrl << std::optional<QString>()
                                 << std::optional(u"{Accept: application/json}"_s) << u"{\"code\":\"AB12\"}"_s << false;
        // The spaces just inside data[ ... ] are trimmed, so the expected data is the bare object.
        QTest::newRow("answer") << u"Request <= [GET "_s + kUrl +
                                       u"] code[200] headers[{content-type: json}] data[ {\"id\":5} ]"_s
                                << u"<= GET "_s + kUrl << std::optional(u"200"_s)
                                << std::optional(u"{content-type: json}"_s) << u"{\"id\":5}"_s << false;
        // One line holds both the failed request and the answer's own part. The address and the
        // first headers describe the request, and the data comes from the second part; 500 appears
        // in both places, and the result is one code.
        QTest::newRow("error with its answer")
            << u"Request <= [GET "_s + kUrl + u"] ERROR 500 headers[{Accept: application/json}] [GET "_s + kUrl +
                   u"] code[500] data[{\"message\":\"internal\"}]"_s
            << u"<= GET "_s + kUrl << std::optional(u"500"_s) << std::optional(u"{Accept: application/json}"_s)
            << u"{\"message\":\"internal\"}"_s << true;
        // There is no ERROR word in this line, so the code alone marks it as failed. Headers of {}
        // count as present, while empty data comes back as an empty string.
        QTest::newRow("404 is an error") << u"Request <= [GET "_s + kUrl + u"] code[404] headers[{}] data[]"_s
                                         << u"<= GET "_s + kUrl << std::optional(u"404"_s) << std::optional(u"{}"_s)
                                         << QString() << true;
        // The data runs to the last closing bracket, not the first: data[[1, [2]]] gives [1, [2]].
        // Stopping at the first one would cut the JSON short.
        QTest::newRow("data keeps inner brackets")
            << u"Request <= [GET "_s + kUrl + u"] code[200] headers[{}] data[[1, [2]]]"_s << u"<= GET "_s + kUrl
            << std::optional(u"200"_s) << std::optional(u"{}"_s) << u"[1, [2]]"_s << false;
    }
    void requestFields()
    {
        QFETCH(QString, message);
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<QString>, headers);
        QFETCH(QString, data);
        QFETCH(bool, hasError);
        TestEnv env;
        const auto item = LogItems::mapLogs(line(u"[E]"_s, message), false);
        // This check must come before the cast. QCOMPARE leaves the slot on a mismatch, so the
        // static_cast below is reached only for a request item.
        QCOMPARE(item->kind(), LogItem::Kind::request);
        const auto &request = static_cast<const LogItemRequest &>(*item);
        QCOMPARE(request.url, url);
        QCOMPARE(request.code, code);
        QCOMPARE(request.headers, headers);
        QCOMPARE(request.data, data);
        QCOMPARE(request.hasError(), hasError);
        // ScreenLogs is the mark the parser leaves in the log when it cannot read a request line,
        // as cutRequestLineIsLogged shows. Its absence proves that these rows were parsed without
        // falling back.
        QVERIFY(!env.logText().contains(u"ScreenLogs"_s));
    }

    // A cut request line keeps what was found and says so in the log.
    void cutRequestLineIsLogged()
    {
        TestEnv env;
        // The words Request and data are enough to make this a request item, but there are no
        // brackets to take an address, code or data from. The item is still returned, with those
        // fields left empty.
        const auto item = LogItems::mapLogs(line(u"[I]"_s, u"Request => data and nothing else here at all"_s), false);
        QCOMPARE(item->kind(), LogItem::Kind::request);
        const auto &request = static_cast<const LogItemRequest &>(*item);
        QVERIFY(request.url.isEmpty());
        QVERIFY(!request.code);
        QCOMPARE(request.data, QString());
        QVERIFY(env.logText().contains(u"[E] [LogItems.parseRequest] ScreenLogs  ERROR: "_s));
    }

    // An empty expected optional means the text is not shown as JSON. Absent, empty and unreadable
    // text all end that way, so callers need to check only one condition.
    void tryParseJson_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QJsonValue>>("expected");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QJsonValue>();
        QTest::newRow("empty") << std::optional(QString()) << std::optional<QJsonValue>();
        QTest::newRow("object") << std::optional(u"{\"a\":1}"_s) << std::optional(QJsonValue(QJsonObject{{u"a"_s, 1}}));
        QTest::newRow("array") << std::optional(u"[1,2]"_s) << std::optional(QJsonValue(QJsonArray{1, 2}));
        // A bare number is accepted as a whole document, not just objects and arrays.
        QTest::newRow("number") << std::optional(u"42"_s) << std::optional(QJsonValue(42));
        // Text with unquoted keys and values is read as a fallback, and its values become strings.
        QTest::newRow("printed map") << std::optional(u"{a: b, c: d}"_s)
                                     << std::optional(QJsonValue(QJsonObject{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}));
        QTest::newRow("neither") << std::optional(u"not json at all"_s) << std::optional<QJsonValue>();
        // Masking happens inside the parsing itself: the token is replaced whole, while the phone
        // keeps its last four digits so that it can still be recognised.
        QTest::newRow("secrets masked")
            << std::optional(u"{\"access_token\":\"eyJhbGciOi.x.y\",\"phone\":\"+79161234567\"}"_s)
            << std::optional(QJsonValue(QJsonObject{{u"access_token"_s, u"***"_s}, {u"phone"_s, u"…4567"_s}}));
    }
    void tryParseJson()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QJsonValue>, expected);
        QCOMPARE(LogItems::tryParseJson(text), expected);
    }

    // A line from an older program or written by hand is shown redacted.
    void shownLinesAreRedacted()
    {
        TestEnv env;
        const auto item = LogItems::mapLogs(
            line(u"[I]"_s,
                 u"Request <= [GET "_s + kUrl +
                     u"] code[200] headers[{}] data[{\"phone\":\"+79161234567\",\"password\":\"hunter2hunter2\"}]"_s),
            true);
        // Redaction has to cover the raw text too, not only the parsed JSON, since the raw line is
        // also kept on the item. The phone is searched without its last four digits being enough
        // to match, because those may remain.
        QVERIFY(!item->rawText.contains(u"hunter2"_s));
        QVERIFY(!item->rawText.contains(u"9161234567"_s));
        const auto &request = static_cast<const LogItemRequest &>(*item);
        QVERIFY(request.dataJson);
        QCOMPARE(request.dataJson->toObject().value(u"phone"_s).toString(), u"…4567"_s);
    }

    // Expected chip names are lower case although the taps use mixed case, so the filter folds
    // case when it stores them. The rows also pin that both lists come back empty after a chip is
    // cleared.
    void filter_data()
    {
        QTest::addColumn<QStringList>("taps"); // "t:name" tap, "l:name" long press
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("included");
        QTest::addColumn<QStringList>("excluded");
        QTest::newRow("nothing: all") << QStringList{} << QString() << QStringList{u"req"_s, u"store"_s, u"plain"_s}
                                      << QStringList{} << QStringList{};
        QTest::newRow("tap includes") << QStringList{u"t:Request"_s} << QString() << QStringList{u"req"_s}
                                      << QStringList{u"request"_s} << QStringList{};
        QTest::newRow("second tap clears")
            << QStringList{u"t:Request"_s, u"t:Request"_s} << QString() << QStringList{u"req"_s, u"store"_s, u"plain"_s}
            << QStringList{} << QStringList{};
        QTest::newRow("long press excludes")
            << QStringList{u"l:ToolsStorage"_s} << QString() << QStringList{u"req"_s, u"plain"_s} << QStringList{}
            << QStringList{u"toolsstorage"_s};
        QTest::newRow("second long press clears")
            << QStringList{u"l:ToolsStorage"_s, u"l:ToolsStorage"_s} << QString()
            << QStringList{u"req"_s, u"store"_s, u"plain"_s} << QStringList{} << QStringList{};
        // A tap on an excluded chip only removes the exclusion. It does not move the chip to the
        // included list, so a second tap would be needed for that.
        QTest::newRow("tap on an excluded one clears it")
            << QStringList{u"l:ToolsStorage"_s, u"t:ToolsStorage"_s} << QString()
            << QStringList{u"req"_s, u"store"_s, u"plain"_s} << QStringList{} << QStringList{};
        // An empty string is contained in every text, so including it lets all three lines through
        // and excluding it, in the next row, hides them all.
        QTest::newRow("empty chip included matches all")
            << QStringList{u"t:"_s} << QString() << QStringList{u"req"_s, u"store"_s, u"plain"_s}
            << QStringList{QString()} << QStringList{};
        QTest::newRow("empty chip excluded hides all")
            << QStringList{u"l:"_s} << QString() << QStringList{} << QStringList{} << QStringList{QString()};
        QTest::newRow("two included: either")
            << QStringList{u"t:Request"_s, u"t:ToolsStorage"_s} << QString() << QStringList{u"req"_s, u"store"_s}
            << QStringList{u"request"_s, u"toolsstorage"_s} << QStringList{};
        QTest::newRow("search any case") << QStringList{} << u"get"_s << QStringList{u"req"_s} << QStringList{}
                                         << QStringList{};
        // Search narrows what the chips let through. The only line containing GET is the request,
        // which the ToolsStorage chip has already dropped, so nothing is left.
        QTest::newRow("search within the included") << QStringList{u"t:ToolsStorage"_s} << u"get"_s << QStringList{}
                                                    << QStringList{u"toolsstorage"_s} << QStringList{};
    }
    void filter()
    {
        QFETCH(QStringList, taps);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, included);
        QFETCH(QStringList, excluded);
        TestEnv env;
        // The keys are raw pointers, valid because the list below shares ownership of the items
        // until the slot ends. They also show that displayed returns the same items: a copy would
        // have no name here.
        QMap<LogItem *, QString> names;
        QList<std::shared_ptr<LogItem>> all;
        auto add = [&](const QString &name, const QString &message) {
            all << LogItems::mapLogs(line(u"[I]"_s, message), false);
            names.insert(all.last().get(), name);
        };
        add(u"req"_s, u"Request => [GET "_s + kUrl + u"] headers[{}] data[]"_s);
        add(u"store"_s, u"ToolsStorage putString[ServiceTerminals.keyTerminalId][7f3c2a10-5b7e-4c1a]"_s);
        add(u"plain"_s, u"[App.init] start-up sequence finished, all of it"_s);
        LogItems::Filter f;
        // Taps are applied in order, since a repeated one undoes the first. The first two
        // characters select the action, and the rest, possibly empty, is the chip name.
        for (const QString &t : taps)
            t.startsWith(u"t:"_s) ? f.onTap(t.mid(2)) : f.onLongPress(t.mid(2));
        f.search = search;
        QStringList got;
        for (const auto &item : LogItems::displayed(all, f))
            got << names.value(item.get());
        QCOMPARE(got, shown);
        QCOMPARE(f.included, included);
        QCOMPARE(f.excluded, excluded);
    }

    // Joining the pieces gives the original text back with its own letter case, and no empty
    // pieces are expected between neighbouring hits.
    void splitBySearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("pieces"); // hits in brackets
        QTest::newRow("no search") << u"GET x"_s << QString() << QStringList{u"GET x"_s};
        QTest::newRow("any case, every one")
            << u"=> GET /get?x"_s << u"get"_s << QStringList{u"=> "_s, u"[GET]"_s, u" /"_s, u"[get]"_s, u"?x"_s};
        // The search goes on after the end of a hit: aa is found at 0 and then at 2, never at 1.
        QTest::newRow("not overlapping") << u"aaaa"_s << u"aa"_s << QStringList{u"[aa]"_s, u"[aa]"_s};
        QTest::newRow("no hit") << u"abc"_s << u"z"_s << QStringList{u"abc"_s};
    }
    void splitBySearch()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(QStringList, pieces);
        QStringList got;
        for (const auto &[piece, hit] : LogItems::splitBySearch(text, search))
            got << (hit ? u"["_s + piece + u"]"_s : piece);
        QCOMPARE(got, pieces);
    }

    // Whatever a log file holds (cut lines, binary junk), parsing never throws.
    void randomAndCutLinesNeverThrow()
    {
        TestEnv env;
        const QStringList seeds = {
            line(u"[I]"_s,
                 u"Request => [POST "_s + kUrl + u"] headers[{Accept: application/json}] data[{\"a\":[1,2]}]"_s),
            line(u"[E]"_s, u"Request <= [GET "_s + kUrl + u"] ERROR 500 headers[{a: b}] [GET "_s + kUrl +
                               u"] code[500] data[{\"message\":\"x\"}]"_s),
            line(u"[E]"_s, u"Request <= [GET "_s + kUrl + u"] headers[{}] Exception [HttpClientError] [timeout]"_s),
            line(u"[I]"_s, u"ToolsStorage getString[ServicePayloads.keyPayload]"_s),
        };
        // The fixed seed makes every run produce the same 10000 lines, so a failure can be
        // repeated.
        QRandomGenerator rng(20260302);
        const QString alphabet = u"[]{}:, \"=<>dataheaderscodeERROR Request0123456789\n\\é€"_s;
        for (int i = 0; i < 10000; ++i) {
            QString text;
            if (i % 2 == 0) {
                // Even rounds walk through the four seeds in turn: i of 0, 2, 4, 6 and 8 picks
                // seeds 0, 1, 2, 3 and 0 again.
                const QString &seed = seeds.at(i / 2 % seeds.size());
                // The upper bound of bounded is exclusive, so adding one allows every cut from an
                // empty line to the whole seed.
                text = seed.left(rng.bounded(int(seed.size()) + 1));
                // The empty check is needed because bounded must be given a range above zero.
                if (i % 4 == 0 && !text.isEmpty())
                    text[rng.bounded(int(text.size()))] = alphabet.at(rng.bounded(int(alphabet.size())));
            } else {
                const int length = rng.bounded(120);
                // Noise after a proper time, label and request start gets past the first split,
                // which purely random text would hardly ever do.
                if (i % 3 == 0)
                    text = kTime + u" [I] Request => "_s;
                for (int c = 0; c < length; ++c)
                    text += alphabet.at(rng.bounded(int(alphabet.size())));
            }
            const auto item = LogItems::mapLogs(text, i % 2 == 0);
            QVERIFY(item);
            // A level of exactly one character must hold even for an empty line, where there is no
            // index 28 to read.
            QCOMPARE(item->logLevel.size(), 1);
            (void)LogItems::splitBySearch(item->displayText, u"e"_s);
        }
    }
};

// No window or display is needed: QColor is a plain value here, so a core application is enough.
// The moc output is included after the class because Q_OBJECT is used in a source file and the
// generated code needs the full definition.
QTEST_GUILESS_MAIN(TestLogItems)
#include "test_log_items.moc"
