// Reading the guest context from JSON.
//
// The rules of every field live once, in the readField overloads, written
// against a small value interface that TreeValue implements over a QJsonObject
// (a broker message or a REST answer, parsed whole).

#include "app/models/app_context.h"

#include "app/models/app_context_keys.h"
#include "app/models/decimal_converter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace AppContextJson;

namespace {

// ---------------------------------------------------------------- errors

// Where the reader stands, as a chain of stack frames. The text of the path is
// only built when a parse fails, so a good document costs no string work.
struct JsonPath {
    // Points at the caller's stack frame, so a path is valid only while the frames it was derived
    // from are still running. It must not be stored or returned beyond them.
    const JsonPath *parent = nullptr;
    QLatin1StringView key;
    // -1 means this link is a key or the root; 0 and above mean a list element, whose key stays
    // empty.
    qsizetype index = -1;

    JsonPath child(QLatin1StringView k) const { return JsonPath{this, k, -1}; }
    // Inside the guest's own record, whose values never go into a message.
    bool isGuestData() const
    {
        // Walks from this link up to the root, so a match at any depth covers everything below it:
        // a phone number inside the client record counts as well as the record itself.
        for (const JsonPath *p = this; p; p = p->parent)
            if (p->key == Key::client)
                return true;
        return false;
    }
    JsonPath element(qsizetype i) const { return JsonPath{this, {}, i}; }

    QString text() const
    {
        // Builds the parent's text first, then adds this link. A root with neither key nor index
        // adds nothing, so key a, element 2, key b gives "a[2].b" with no leading dot.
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
    // A text of 45 units shows its first 40 and an ellipsis; one of exactly 40 is shown whole.
    if (text.size() > kShown)
        text = text.left(kShown) + u'…';
    return u"text \""_s + text + u'"';
}

QString describeNumber(double value)
{
    // The shortest form that reads back as the same double, so 0.1 appears as 0.1 and not with a
    // tail of rounding digits.
    return u"number "_s + QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// What a value was, without the value when it is the guest's (a phone number
// sent as a number, say): the error goes to the log and the crash reporter.
QString describedFor(const JsonPath &path, const QString &got)
{
    // The tests below match the opening words written by describeNumber, describeText and
    // TreeValue::describe. If those words change, they must change here too, or the value itself
    // would pass through into the message.
    if (!path.isGuestData())
        return got;
    if (got.startsWith(u"number"_s))
        return u"a number"_s;
    if (got.startsWith(u"text"_s))
        return u"a text"_s;
    if (got.startsWith(u"boolean"_s))
        return u"a boolean"_s;
    // What is left, such as "a list", "an object" or "null", names only a kind and carries no
    // value.
    return got;
}

[[noreturn]] void failType(const JsonPath &path, const char *expected, const QString &got)
{
    // The path text is built only here and in failRange. Both always throw, which is why callers
    // such as decimal() can end on such a call without returning a value.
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
    // Truncating comes before the range test, so the test sees the value that would really be
    // converted: 12.9 becomes 12 and -2.7 becomes -2.
    const double d = std::trunc(value);
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The lower bound is included because -2^63 is a valid qint64, while 2^63 itself is one too
    // many. Writing the test as a negated "in range" also refuses NaN, for which every comparison
    // is false. Converting an out-of-range double would be undefined behaviour.
    if (!(d >= -kLimit && d < kLimit))
        failRange(path, describe());
    return qint64(d);
}

// ---------------------------------------------------------------- records

template <typename V> void readField(ModifierItem &m, QLatin1StringView key, V &v);
// These overloads and TreeValue call each other: read() hands each value to the overload chosen by
// the record's type, and an overload asks the value for nested objects, which leads back to
// read(). The recursion ends at records that hold only plain values.
template <typename V> void readField(ProductItem &p, QLatin1StringView key, V &v);
template <typename V> void readField(OrderItem &item, QLatin1StringView key, V &v);
template <typename V> void readField(Client &c, QLatin1StringView key, V &v);
template <typename V> void readField(Promotion &p, QLatin1StringView key, V &v);
template <typename V> void readField(Recommendation &r, QLatin1StringView key, V &v);
template <typename V> void readField(Loyalty &l, QLatin1StringView key, V &v);
template <typename V> void readField(Order &o, QLatin1StringView key, V &v);
template <typename V> void readField(AppContext &c, QLatin1StringView key, V &v);

// ---------------------------------------------------------------- QJsonObject source

class TreeValue
{
public:
    TreeValue(QJsonValueConstRef value, const JsonPath &path) : m_value(value), m_path(path) {}

    // Null gives an empty string, so a caller that must tell "not given" from "given but empty"
    // uses optionalText() instead.
    QString text() const { return isAbsent() ? QString() : readText(m_value, m_path); }
    std::optional<QString> optionalText() const
    {
        if (isAbsent())
            return std::nullopt;
        return readText(m_value, m_path);
    }
    // The fallback stands in for null only; a value of the wrong type throws rather than quietly
    // becoming the fallback.
    qint64 integer(qint64 fallback) const
    {
        if (isAbsent())
            return fallback;
        if (!m_value.isDouble())
            failType(m_path, "a number", describe(m_value));
        // Tried before the double route because a double holds integers exactly only up to 2^53:
        // 9007199254740993 would otherwise come back as 9007199254740992.
        if (const auto exact = exactInteger(m_value))
            return *exact;
        // Reached by fractions and by numbers too large for 64 bits: 12.9 gives 12, 1e300 throws.
        // The description is passed as a lambda so its text is built only on failure.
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
    // Null reads as false, but a number or a text still throws, since the type check in
    // optionalBoolean() runs first.
    bool boolean() const { return optionalBoolean().value_or(false); }
    Decimal decimal() const
    {
        // No isAbsent() test is needed here, because the converter itself turns null and undefined
        // into zero. An empty result therefore always means a value that cannot be read as a
        // decimal.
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
        // Held in a named local because the element references in the loop point into it.
        const QJsonArray array = m_value.toArray();
        QStringList out;
        out.reserve(array.size());
        qsizetype i = 0;
        // A null list is an empty list, but a null inside the list is not skipped: readText
        // refuses it, and the error names its index.
        for (const QJsonValueConstRef element : array)
            out.append(readText(element, m_path.element(i++)));
        return out;
    }
    // Null gives nullopt, while an empty object gives a record with its default values, so callers
    // can tell the two apart.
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
            // The index is advanced here, before the type check, so the path names the element
            // being looked at. The local also has to outlive the read() call below, whose values
            // refer to it.
            const JsonPath path = m_path.element(i++);
            // One element that is not an object, null included, fails the whole list; no shortened
            // list is returned.
            if (!element.isObject())
                failType(path, "an object", describe(element));
            out.append(read<T>(element.toObject(), path));
        }
        return out;
    }
    // The tree is already parsed, so there is nothing to move past. It exists because readField
    // calls it on its value for a key that has no branch.
    void skip() const {}

    // Builds one record by walking the known keys of its type and looking each up in the object.
    // Keys of the object outside that list are never visited, so extra ones cause no error. If
    // several values are bad, the first one in the list's order is the one reported.
    template <typename T> static T read(const QJsonObject &object, const JsonPath &path)
    {
        T record;
        for (const KeyEntry &entry : keyOrder(kindOf<T>)) {
            const auto it = object.constFind(entry.key);
            // A missing key leaves the member at its default, without calling readField. A key
            // that is present with null does reach readField and gets the fallback chosen there.
            if (it == object.constEnd())
                continue;
            // Needs a name of its own: TreeValue keeps a reference to the path, so a temporary
            // would be gone before readField used it.
            const JsonPath child = path.child(entry.key);
            TreeValue value(*it, child);
            readField(record, entry.key, value);
        }
        return record;
    }

private:
    bool isAbsent() const { return m_value.isNull() || m_value.isUndefined(); }

    // The error wording for a value. describedFor recognises numbers, texts and booleans by how
    // these strings begin.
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

    // Strict: null is refused too, so callers that accept null must test isAbsent() first, as
    // text() and optionalText() do.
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
        // toInteger returns its argument when the value has no exact integer form, so one call
        // cannot tell a miss from a real minimum. The second call, with another default, settles
        // it: 12.5 gives the minimum and then 0, a miss; a true minimum comes back both times.
        const qint64 value = v.toInteger(kSentinel);
        if (value != kSentinel || v.toInteger(0) == kSentinel)
            return value;
        return std::nullopt;
    }

    // Refers to an element inside a JSON container, which must outlive this object and stay
    // unchanged meanwhile.
    QJsonValueConstRef m_value;
    // A reference, not a copy: a TreeValue is meant to live no longer than the call that made its
    // path.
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

// The modifiers of a product are read through objects(), so a bad price in one is reported with
// its index in the list.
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

// A null primary product becomes a default ProductItem, while a null secondary stays empty, so
// only the secondary can be tested for presence.
template <typename V> void readField(OrderItem &item, QLatin1StringView key, V &v)
{
    // Null becomes 0, and a fractional type is truncated like any other integer field.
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

// Only the names are bounded, being text to show. Numbers and the image address stay whole, since
// a shortened one would no longer identify the same thing.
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

// Price and weight go through decimal(), so they may arrive as a number or as a decimal text, and
// null gives zero.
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

// Greeting and loyalty texts are bounded for display, but the QR data is kept whole because
// cutting it would change what the code encodes. Spent points are read as a double and keep their
// fraction, while the other point counts are truncated: 7.5 stays 7.5 as spent but becomes 7 as
// earned.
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

// A null order number becomes -1, which keeps it distinct from a real 0. A null loyalty block
// becomes a default one, whereas a null client stays empty, so an order without a guest can be
// recognised.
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

// Most values here stay optional, so null is kept apart from an empty text or false. The promo
// images are the exception: null and an empty list give the same result.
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
    // The root has no key and no index, so error paths start at the first real key. It lives in
    // this frame for the whole read, as every child path leads back to it.
    const JsonPath root;
    return TreeValue::read<T>(json, root);
}

} // namespace

QString boundShownText(QString text)
{
    if (text.size() <= kMaxShownTextLength)
        return text;
    // One unit is reserved for the ellipsis, so the result never exceeds the limit: a text one
    // unit too long loses two units and gains one.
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
    // Iterates by reference so that each shortened text replaces the original in place; the number
    // and order of entries stay the same.
    for (QString &text : texts)
        text = boundShownText(std::move(text));
    return texts;
}

std::optional<QString> boundShownText(std::optional<QString> text)
{
    // An empty optional passes through unchanged, so "not given" does not turn into an empty text.
    if (text)
        *text = boundShownText(std::move(*text));
    return text;
}

// Like the other fromJson functions below, this either returns a complete record or lets
// JsonParseError through; a partly read record never reaches the caller.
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
