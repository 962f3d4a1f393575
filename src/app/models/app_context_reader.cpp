// Reading the guest context from JSON.
//
// The rules of every field live once, in the readField overloads, written
// against a small value interface. Two sources implement it:
// - TreeValue walks a QJsonObject (a broker message or a REST answer that was
//   parsed whole);
// - StreamValue reads raw JSON text straight into the records. It is what
//   fromJsonText uses: a broker update is taken in on the UI thread, and
//   building Qt's JSON tree first costs more than the records themselves.
//   Reading the text also keeps numbers as written, so 12.50 stays 12.50 and
//   integers longer than a double's 53 bits stay exact.

#include "app/models/app_context.h"

#include "app/models/app_context_keys.h"
#include "app/models/decimal_converter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace AppContextJson;

namespace {

// ---------------------------------------------------------------- errors

// Where the reader stands, as a chain of stack frames. The text of the path is
// only built when a parse fails, so a good document costs no string work.
struct JsonPath {
    const JsonPath *parent = nullptr;
    QLatin1StringView key;
    qsizetype index = -1;

    JsonPath child(QLatin1StringView k) const { return JsonPath{this, k, -1}; }
    // Inside the guest's own record, whose values never go into a message.
    bool isGuestData() const
    {
        for (const JsonPath *p = this; p; p = p->parent)
            if (p->key == Key::client)
                return true;
        return false;
    }
    JsonPath element(qsizetype i) const { return JsonPath{this, {}, i}; }

    QString text() const
    {
        QString out = parent ? parent->text() : QString();
        if (index >= 0) {
            out += u'[' + QString::number(index) + u']';
        } else if (!key.isEmpty()) {
            if (!out.isEmpty())
                out += u'.';
            out += key;
        }
        return out;
    }
};

QString describeText(QString text)
{
    // Enough to recognise the value in a log line without copying a whole
    // message into it.
    constexpr qsizetype kShown = 40;
    if (text.size() > kShown)
        text = text.left(kShown) + u'…';
    return u"text \""_s + text + u'"';
}

QString describeNumber(double value)
{
    return u"number "_s + QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// What a value was, without the value when it is the guest's (a phone number
// sent as a number, say): the error goes to the log and the crash reporter.
QString describedFor(const JsonPath &path, const QString &got)
{
    if (!path.isGuestData())
        return got;
    if (got.startsWith(u"number"_s))
        return u"a number"_s;
    if (got.startsWith(u"text"_s))
        return u"a text"_s;
    if (got.startsWith(u"boolean"_s))
        return u"a boolean"_s;
    return got;
}

[[noreturn]] void failType(const JsonPath &path, const char *expected, const QString &got)
{
    throw JsonParseError(path.text(),
                         u"expected "_s + QLatin1StringView(expected) + u", got "_s + describedFor(path, got));
}

[[noreturn]] void failRange(const JsonPath &path, const QString &got)
{
    throw JsonParseError(path.text(), u"number out of the integer range: "_s + describedFor(path, got));
}

// A number with a fraction is truncated toward zero; one beyond the 64-bit
// range has no sound integer value and is refused rather than clamped into a
// wrong one.
template <typename Describe> qint64 truncateToInteger(double value, const JsonPath &path, Describe describe)
{
    const double d = std::trunc(value);
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (!(d >= -kLimit && d < kLimit))
        failRange(path, describe());
    return qint64(d);
}

// ---------------------------------------------------------------- records

template <typename V> void readField(ModifierItem &m, QLatin1StringView key, V &v);
template <typename V> void readField(ProductItem &p, QLatin1StringView key, V &v);
template <typename V> void readField(OrderItem &item, QLatin1StringView key, V &v);
template <typename V> void readField(Client &c, QLatin1StringView key, V &v);
template <typename V> void readField(Promotion &p, QLatin1StringView key, V &v);
template <typename V> void readField(Recommendation &r, QLatin1StringView key, V &v);
template <typename V> void readField(Loyalty &l, QLatin1StringView key, V &v);
template <typename V> void readField(Order &o, QLatin1StringView key, V &v);
template <typename V> void readField(AppContext &c, QLatin1StringView key, V &v);

const KeyEntry *findKey(std::span<const KeyEntry> keys, QLatin1StringView key)
{
    for (const KeyEntry &entry : keys) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------- QJsonObject source

class TreeValue
{
public:
    TreeValue(QJsonValueConstRef value, const JsonPath &path) : m_value(value), m_path(path) {}

    QString text() const { return isAbsent() ? QString() : readText(m_value, m_path); }
    std::optional<QString> optionalText() const
    {
        if (isAbsent())
            return std::nullopt;
        return readText(m_value, m_path);
    }
    qint64 integer(qint64 fallback) const
    {
        if (isAbsent())
            return fallback;
        if (!m_value.isDouble())
            failType(m_path, "a number", describe(m_value));
        if (const auto exact = exactInteger(m_value))
            return *exact;
        return truncateToInteger(m_value.toDouble(), m_path, [this] { return describe(m_value); });
    }
    double real() const
    {
        if (isAbsent())
            return 0.0;
        if (!m_value.isDouble())
            failType(m_path, "a number", describe(m_value));
        return m_value.toDouble();
    }
    std::optional<bool> optionalBoolean() const
    {
        if (isAbsent())
            return std::nullopt;
        if (!m_value.isBool())
            failType(m_path, "a boolean", describe(m_value));
        return m_value.toBool();
    }
    bool boolean() const { return optionalBoolean().value_or(false); }
    Decimal decimal() const
    {
        if (auto d = DecimalConverter::fromJson(QJsonValue(m_value)))
            return *d;
        failType(m_path, "a decimal", describe(m_value));
    }
    QStringList texts() const
    {
        if (isAbsent())
            return {};
        if (!m_value.isArray())
            failType(m_path, "a list", describe(m_value));
        const QJsonArray array = m_value.toArray();
        QStringList out;
        out.reserve(array.size());
        qsizetype i = 0;
        for (const QJsonValueConstRef element : array)
            out.append(readText(element, m_path.element(i++)));
        return out;
    }
    template <typename T> std::optional<T> object() const
    {
        if (isAbsent())
            return std::nullopt;
        if (!m_value.isObject())
            failType(m_path, "an object", describe(m_value));
        return read<T>(m_value.toObject(), m_path);
    }
    template <typename T> QList<T> objects() const
    {
        if (isAbsent())
            return {};
        if (!m_value.isArray())
            failType(m_path, "a list", describe(m_value));
        const QJsonArray array = m_value.toArray();
        QList<T> out;
        out.reserve(array.size());
        qsizetype i = 0;
        for (const QJsonValueConstRef element : array) {
            const JsonPath path = m_path.element(i++);
            if (!element.isObject())
                failType(path, "an object", describe(element));
            out.append(read<T>(element.toObject(), path));
        }
        return out;
    }
    void skip() const {}

    template <typename T> static T read(const QJsonObject &object, const JsonPath &path)
    {
        T record;
        for (const KeyEntry &entry : keyOrder(kindOf<T>)) {
            const auto it = object.constFind(entry.key);
            if (it == object.constEnd())
                continue;
            const JsonPath child = path.child(entry.key);
            TreeValue value(*it, child);
            readField(record, entry.key, value);
        }
        return record;
    }

private:
    bool isAbsent() const { return m_value.isNull() || m_value.isUndefined(); }

    static QString describe(QJsonValueConstRef v)
    {
        switch (v.type()) {
        case QJsonValue::Null:
            return u"null"_s;
        case QJsonValue::Bool:
            return v.toBool() ? u"boolean true"_s : u"boolean false"_s;
        case QJsonValue::Double:
            return describeNumber(v.toDouble());
        case QJsonValue::String:
            return describeText(v.toString());
        case QJsonValue::Array:
            return u"a list"_s;
        case QJsonValue::Object:
            return u"an object"_s;
        case QJsonValue::Undefined:
            break;
        }
        return u"nothing"_s;
    }

    static QString readText(QJsonValueConstRef v, const JsonPath &path)
    {
        if (!v.isString())
            failType(path, "a text", describe(v));
        return v.toString();
    }

    // Qt's JSON reader keeps integers that fit 64 bits as integers; those
    // (and doubles with an integral value in range) come back exactly.
    static std::optional<qint64> exactInteger(QJsonValueConstRef v)
    {
        constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
        const qint64 value = v.toInteger(kSentinel);
        if (value != kSentinel || v.toInteger(0) == kSentinel)
            return value;
        return std::nullopt;
    }

    QJsonValueConstRef m_value;
    const JsonPath &m_path;
};

// ---------------------------------------------------------------- text source

// A strict JSON (RFC 8259) reader over UTF-8 text that hands out one value at
// a time. Syntax faults throw JsonParseError with an empty path and the byte
// offset.
class JsonCursor
{
public:
    enum class Type { Object, Array, String, Number, Bool, Null };

    // Deep enough for any sane document, shallow enough that skipping an
    // unknown value can never exhaust the stack.
    static constexpr int kMaxDepth = 1024;

    JsonCursor(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    [[noreturn]] void malformed(const char *reason) const
    {
        throw JsonParseError(QString(),
                             u"malformed JSON at offset %1: %2"_s.arg(m_p - m_begin).arg(QLatin1StringView(reason)));
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    bool tryConsume(char c)
    {
        skipSpace();
        if (m_p != m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    void expect(char c, const char *reason)
    {
        if (!tryConsume(c))
            malformed(reason);
    }

    Type type()
    {
        skipSpace();
        if (m_p == m_end)
            malformed("unexpected end of the document");
        switch (*m_p) {
        case '{':
            return Type::Object;
        case '[':
            return Type::Array;
        case '"':
            return Type::String;
        case 't':
        case 'f':
            return Type::Bool;
        case 'n':
            return Type::Null;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return Type::Number;
        }
        malformed("unexpected character");
    }

    void enter(char open)
    {
        expect(open, "expected an object or a list");
        if (++m_depth > kMaxDepth)
            malformed("nested too deeply");
    }
    void leave() { --m_depth; }

    void readNull() { literal("null"); }
    bool readBool()
    {
        if (*m_p == 't') {
            literal("true");
            return true;
        }
        literal("false");
        return false;
    }

    std::string_view readNumber()
    {
        skipSpace();
        const char *start = m_p;
        auto digits = [this] {
            const char *from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p != m_end && *m_p == '0')
            ++m_p;
        else if (digits() == 0)
            malformed("bad number");
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (digits() == 0)
                malformed("bad number");
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                malformed("bad number");
        }
        return {start, size_t(m_p - start)};
    }

    QString readString()
    {
        skipSpace();
        ++m_p; // the opening quote
        const char *start = m_p;
        while (m_p != m_end && *m_p != '"' && *m_p != '\\' && uchar(*m_p) >= 0x20)
            ++m_p;
        // The whole document was checked to be UTF-8 up front.
        QString out = QString::fromUtf8(start, m_p - start);
        if (m_p != m_end && *m_p == '"') {
            ++m_p;
            return out;
        }
        for (;;) {
            if (m_p == m_end)
                malformed("unterminated text");
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                return out;
            }
            if (uchar(c) < 0x20)
                malformed("control character in a text");
            if (c != '\\') {
                const char *run = m_p;
                while (m_p != m_end && *m_p != '"' && *m_p != '\\' && uchar(*m_p) >= 0x20)
                    ++m_p;
                out += QString::fromUtf8(run, m_p - run);
                continue;
            }
            ++m_p;
            if (m_p == m_end)
                malformed("unterminated text");
            switch (*m_p++) {
            case '"':
                out += u'"';
                break;
            case '\\':
                out += u'\\';
                break;
            case '/':
                out += u'/';
                break;
            case 'b':
                out += u'\b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                // Only a high and a low surrogate together make a character:
                // one alone could not be written back and read as the same.
                const char16_t unit = hex4();
                if (QChar::isHighSurrogate(unit) && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const char *next = m_p;
                    m_p += 2;
                    const char16_t low = hex4();
                    if (QChar::isLowSurrogate(low)) {
                        out += QChar(unit);
                        out += QChar(low);
                        break;
                    }
                    m_p = next;
                }
                out += QChar::isSurrogate(unit) ? QChar(QChar::ReplacementCharacter) : QChar(unit);
                break;
            }
            default:
                malformed("bad escape in a text");
            }
        }
    }

    // A key as raw bytes when it has no escapes (no copy), else decoded into
    // storage. Keys are compared with ASCII names, so a non-ASCII key can
    // never match one by accident.
    QLatin1StringView readKey(QByteArray &storage)
    {
        if (type() != Type::String)
            malformed("expected a key");
        const char *start = m_p + 1;
        const char *q = start;
        while (q != m_end && *q != '"' && *q != '\\' && uchar(*q) >= 0x20)
            ++q;
        if (q != m_end && *q == '"') {
            m_p = q + 1;
            return {start, q - start};
        }
        storage = readString().toUtf8();
        return QLatin1StringView(storage);
    }

    void skipValue()
    {
        switch (type()) {
        case Type::Object:
            enter('{');
            if (!tryConsume('}')) {
                QByteArray storage;
                do {
                    readKey(storage);
                    expect(':', "expected ':' after a key");
                    skipValue();
                } while (tryConsume(','));
                expect('}', "expected ',' or '}'");
            }
            leave();
            break;
        case Type::Array:
            enter('[');
            if (!tryConsume(']')) {
                do
                    skipValue();
                while (tryConsume(','));
                expect(']', "expected ',' or ']'");
            }
            leave();
            break;
        case Type::String:
            readString();
            break;
        case Type::Number:
            readNumber();
            break;
        case Type::Bool:
            readBool();
            break;
        case Type::Null:
            readNull();
            break;
        }
    }

    // Reads the value at the cursor for an error message.
    QString describe()
    {
        switch (type()) {
        case Type::Object:
            return u"an object"_s;
        case Type::Array:
            return u"a list"_s;
        case Type::String:
            return describeText(readString());
        case Type::Bool:
            return readBool() ? u"boolean true"_s : u"boolean false"_s;
        case Type::Null:
            readNull();
            return u"null"_s;
        case Type::Number: {
            const std::string_view text = readNumber();
            double value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec != std::errc())
                return u"number "_s + QLatin1StringView(text.data(), qsizetype(text.size()));
            return describeNumber(value);
        }
        }
        return {};
    }

private:
    void literal(std::string_view word)
    {
        skipSpace();
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            malformed("unexpected character");
        m_p += word.size();
    }

    char16_t hex4()
    {
        if (m_end - m_p < 4)
            malformed("bad escape in a text");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const char c = *m_p;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                malformed("bad escape in a text");
        }
        // Surrogate pairs arrive as two escapes and pair up in the QString.
        return char16_t(value);
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    int m_depth = 0;
};

class StreamValue
{
public:
    StreamValue(JsonCursor &cursor, const JsonPath &path) : m_cursor(cursor), m_path(path) {}

    QString text() { return optionalText().value_or(QString()); }
    std::optional<QString> optionalText()
    {
        switch (m_cursor.type()) {
        case JsonCursor::Type::Null:
            m_cursor.readNull();
            return std::nullopt;
        case JsonCursor::Type::String:
            return m_cursor.readString();
        default:
            failType(m_path, "a text", m_cursor.describe());
        }
    }
    qint64 integer(qint64 fallback)
    {
        const auto type = m_cursor.type();
        if (type == JsonCursor::Type::Null) {
            m_cursor.readNull();
            return fallback;
        }
        if (type != JsonCursor::Type::Number)
            failType(m_path, "a number", m_cursor.describe());
        const std::string_view text = m_cursor.readNumber();
        const char *end = text.data() + text.size();
        if (text.find_first_of(".eE") == std::string_view::npos) {
            qint64 exact = 0;
            if (std::from_chars(text.data(), end, exact).ec == std::errc())
                return exact;
        }
        double value = 0;
        if (std::from_chars(text.data(), end, value).ec != std::errc())
            failRange(m_path, u"number "_s + latin1(text));
        return truncateToInteger(value, m_path, [&] { return describeNumber(value); });
    }
    double real()
    {
        const auto type = m_cursor.type();
        if (type == JsonCursor::Type::Null) {
            m_cursor.readNull();
            return 0.0;
        }
        if (type != JsonCursor::Type::Number)
            failType(m_path, "a number", m_cursor.describe());
        const std::string_view text = m_cursor.readNumber();
        double value = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
            throw JsonParseError(m_path.text(), u"number out of range: "_s + latin1(text));
        return value;
    }
    std::optional<bool> optionalBoolean()
    {
        switch (m_cursor.type()) {
        case JsonCursor::Type::Null:
            m_cursor.readNull();
            return std::nullopt;
        case JsonCursor::Type::Bool:
            return m_cursor.readBool();
        default:
            failType(m_path, "a boolean", m_cursor.describe());
        }
    }
    bool boolean() { return optionalBoolean().value_or(false); }
    Decimal decimal()
    {
        switch (m_cursor.type()) {
        case JsonCursor::Type::Null:
            m_cursor.readNull();
            return {};
        case JsonCursor::Type::Number: {
            // The digits as written: exact, with their scale.
            const std::string_view text = m_cursor.readNumber();
            if (auto d = DecimalConverter::fromText(text))
                return *d;
            failType(m_path, "a decimal", u"number "_s + latin1(text));
        }
        case JsonCursor::Type::String: {
            const QString text = m_cursor.readString();
            if (auto d = DecimalConverter::fromText(QStringView(text)))
                return *d;
            failType(m_path, "a decimal", describeText(text));
        }
        default:
            failType(m_path, "a decimal", m_cursor.describe());
        }
    }
    QStringList texts()
    {
        QStringList out;
        list([&](const JsonPath &path) {
            if (m_cursor.type() != JsonCursor::Type::String)
                failType(path, "a text", m_cursor.describe());
            out.append(m_cursor.readString());
        });
        return out;
    }
    template <typename T> std::optional<T> object()
    {
        switch (m_cursor.type()) {
        case JsonCursor::Type::Null:
            m_cursor.readNull();
            return std::nullopt;
        case JsonCursor::Type::Object:
            return read<T>(m_cursor, m_path);
        default:
            failType(m_path, "an object", m_cursor.describe());
        }
    }
    template <typename T> QList<T> objects()
    {
        QList<T> out;
        list([&](const JsonPath &path) {
            if (m_cursor.type() != JsonCursor::Type::Object)
                failType(path, "an object", m_cursor.describe());
            out.append(read<T>(m_cursor, path));
        });
        return out;
    }
    void skip() { m_cursor.skipValue(); }

    template <typename T> static T read(JsonCursor &cursor, const JsonPath &path)
    {
        T record;
        cursor.enter('{');
        if (!cursor.tryConsume('}')) {
            QByteArray storage;
            do {
                const QLatin1StringView key = cursor.readKey(storage);
                cursor.expect(':', "expected ':' after a key");
                if (const KeyEntry *entry = findKey(keyOrder(kindOf<T>), key)) {
                    const JsonPath child = path.child(entry->key);
                    StreamValue value(cursor, child);
                    readField(record, entry->key, value);
                } else {
                    cursor.skipValue();
                }
            } while (cursor.tryConsume(','));
            cursor.expect('}', "expected ',' or '}'");
        }
        cursor.leave();
        return record;
    }

private:
    static QLatin1StringView latin1(std::string_view text) { return {text.data(), qsizetype(text.size())}; }

    // Null gives an empty list; each element is handed over with its path.
    template <typename Element> void list(Element element)
    {
        const auto type = m_cursor.type();
        if (type == JsonCursor::Type::Null) {
            m_cursor.readNull();
            return;
        }
        if (type != JsonCursor::Type::Array)
            failType(m_path, "a list", m_cursor.describe());
        m_cursor.enter('[');
        if (!m_cursor.tryConsume(']')) {
            qsizetype i = 0;
            do
                element(m_path.element(i++));
            while (m_cursor.tryConsume(','));
            m_cursor.expect(']', "expected ',' or ']'");
        }
        m_cursor.leave();
    }

    JsonCursor &m_cursor;
    const JsonPath &m_path;
};

// ---------------------------------------------------------------- fields

template <typename V> void readField(ModifierItem &m, QLatin1StringView key, V &v)
{
    if (key == Key::name)
        m.name = boundShownText(v.text());
    else if (key == Key::quantity)
        m.quantity = v.decimal();
    else if (key == Key::price)
        m.price = v.decimal();
    else
        v.skip();
}

template <typename V> void readField(ProductItem &p, QLatin1StringView key, V &v)
{
    if (key == Key::name)
        p.name = boundShownText(v.text());
    else if (key == Key::quantity)
        p.quantity = v.decimal();
    else if (key == Key::price)
        p.price = v.decimal();
    else if (key == Key::modifiers)
        p.modifiers = v.template objects<ModifierItem>();
    else
        v.skip();
}

template <typename V> void readField(OrderItem &item, QLatin1StringView key, V &v)
{
    if (key == Key::itemType)
        item.itemType = v.integer(0);
    else if (key == Key::primary)
        item.primary = v.template object<ProductItem>().value_or(ProductItem());
    else if (key == Key::secondary)
        item.secondary = v.template object<ProductItem>();
    else if (key == Key::modifiers)
        item.modifiers = v.template objects<ModifierItem>();
    else
        v.skip();
}

template <typename V> void readField(Client &c, QLatin1StringView key, V &v)
{
    if (key == Key::name)
        c.name = boundShownText(v.text());
    else if (key == Key::surname)
        c.surname = boundShownText(v.text());
    else if (key == Key::phoneNumber)
        c.phoneNumber = v.text();
    else if (key == Key::cardNumber)
        c.cardNumber = v.text();
    else if (key == Key::imageUrl)
        c.imageUrl = v.text();
    else
        v.skip();
}

template <typename V> void readField(Promotion &p, QLatin1StringView key, V &v)
{
    // The name is read whole: its markup (a hidden staff note, say) must be
    // read to its end before anything is cut. What it shows is bounded by
    // the markup reader.
    if (key == Key::name)
        p.name = v.text();
    else if (key == Key::tags)
        p.tags = boundShownTexts(v.texts());
    else if (key == Key::imageUrl)
        p.imageUrl = v.text();
    else
        v.skip();
}

template <typename V> void readField(Recommendation &r, QLatin1StringView key, V &v)
{
    if (key == Key::name)
        r.name = boundShownText(v.text());
    else if (key == Key::tags)
        r.tags = v.texts();
    else if (key == Key::imageUrl)
        r.imageUrl = v.text();
    else if (key == Key::price)
        r.price = v.decimal();
    else if (key == Key::weight)
        r.weight = v.decimal();
    else if (key == Key::weightType)
        r.weightType = boundShownText(v.text());
    else
        v.skip();
}

template <typename V> void readField(Loyalty &l, QLatin1StringView key, V &v)
{
    if (key == Key::recommendations)
        l.recommendations = v.template objects<Recommendation>();
    else if (key == Key::promotions)
        l.promotions = v.template objects<Promotion>();
    else if (key == Key::anonymousGreetingText)
        l.anonymousGreetingText = boundShownText(v.text());
    else if (key == Key::anonymousLoyaltyText)
        l.anonymousLoyaltyText = boundShownText(v.text());
    else if (key == Key::anonymousQrData)
        l.anonymousQrData = v.text();
    else if (key == Key::clientGreetingMessage)
        l.clientGreetingMessage = boundShownText(v.text());
    else if (key == Key::clientPointsTotal)
        l.clientPointsTotal = v.integer(0);
    else if (key == Key::clientPointsAvailable)
        l.clientPointsAvailable = v.integer(0);
    else if (key == Key::orderPointsSpent)
        l.orderPointsSpent = v.real();
    else if (key == Key::orderPointsEarned)
        l.orderPointsEarned = v.integer(0);
    else if (key == Key::promotionsApplied)
        l.promotionsApplied = v.integer(0);
    else if (key == Key::bonusEarnEnabled)
        l.bonusEarnEnabled = v.boolean();
    else if (key == Key::loyaltyEnabled)
        l.loyaltyEnabled = v.boolean();
    else
        v.skip();
}

template <typename V> void readField(Order &o, QLatin1StringView key, V &v)
{
    if (key == Key::orderItems)
        o.orderItems = v.template objects<OrderItem>();
    else if (key == Key::id)
        o.id = v.text();
    else if (key == Key::number)
        o.number = v.integer(-1);
    else if (key == Key::loyalty)
        o.loyalty = v.template object<Loyalty>().value_or(Loyalty());
    else if (key == Key::client)
        o.client = v.template object<Client>();
    else if (key == Key::discountAmount)
        o.discountAmount = v.decimal();
    else if (key == Key::status)
        o.status = v.text();
    else
        v.skip();
}

template <typename V> void readField(AppContext &c, QLatin1StringView key, V &v)
{
    if (key == Key::terminalId)
        c.terminalId = v.optionalText();
    else if (key == Key::greetingText)
        c.greetingText = boundShownText(v.optionalText());
    else if (key == Key::greetingLogoImage)
        c.greetingLogoImage = v.optionalText();
    else if (key == Key::greetingPromoImages)
        c.greetingPromoImages = v.texts();
    else if (key == Key::currentIikoScreen)
        c.currentIikoScreen = v.optionalText();
    else if (key == Key::orderOpened)
        c.orderOpened = v.optionalBoolean();
    else if (key == Key::order)
        c.order = v.template object<Order>();
    else
        v.skip();
}

template <typename T> T fromObject(const QJsonObject &json)
{
    const JsonPath root;
    return TreeValue::read<T>(json, root);
}

} // namespace

QString boundShownText(QString text)
{
    if (text.size() <= kMaxShownTextLength)
        return text;
    qsizetype keep = kMaxShownTextLength - 1;
    // Never split a character that takes two UTF-16 units.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    text += u'…';
    return text;
}

QStringList boundShownTexts(QStringList texts)
{
    for (QString &text : texts)
        text = boundShownText(std::move(text));
    return texts;
}

std::optional<QString> boundShownText(std::optional<QString> text)
{
    if (text)
        *text = boundShownText(std::move(*text));
    return text;
}

ModifierItem ModifierItem::fromJson(const QJsonObject &json)
{
    return fromObject<ModifierItem>(json);
}
ProductItem ProductItem::fromJson(const QJsonObject &json)
{
    return fromObject<ProductItem>(json);
}
OrderItem OrderItem::fromJson(const QJsonObject &json)
{
    return fromObject<OrderItem>(json);
}
Client Client::fromJson(const QJsonObject &json)
{
    return fromObject<Client>(json);
}
Promotion Promotion::fromJson(const QJsonObject &json)
{
    return fromObject<Promotion>(json);
}
Recommendation Recommendation::fromJson(const QJsonObject &json)
{
    return fromObject<Recommendation>(json);
}
Loyalty Loyalty::fromJson(const QJsonObject &json)
{
    return fromObject<Loyalty>(json);
}
Order Order::fromJson(const QJsonObject &json)
{
    return fromObject<Order>(json);
}
AppContext AppContext::fromJson(const QJsonObject &json)
{
    return fromObject<AppContext>(json);
}

AppContext AppContext::fromJsonText(const QByteArray &text)
{
    if (!QByteArrayView(text).isValidUtf8())
        throw JsonParseError(QString(), u"malformed JSON: the text is not valid UTF-8"_s);
    // A byte order mark, as Windows tools like to write, is not part of the JSON.
    const qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    JsonCursor cursor(text.constData() + start, text.constData() + text.size());
    if (cursor.atEnd())
        cursor.malformed("the document is empty");
    if (cursor.type() != JsonCursor::Type::Object)
        throw JsonParseError(QString(), u"expected an object, got "_s + cursor.describe());
    const JsonPath root;
    auto context = StreamValue::read<AppContext>(cursor, root);
    if (!cursor.atEnd())
        cursor.malformed("text after the end of the document");
    return context;
}
