#include "app/models/app_context.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

// Failure output shows the whole context.
char *toString(const AppContext &context)
{
    return qstrdup(context.toJsonText().constData());
}

namespace {
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return doc.object();
}

// A context is read either from a QJsonObject (a message parsed whole) or
// straight from its text; every rule must hold for both.
struct Both {
    AppContext tree;
    AppContext text;
};

Both parseBoth(const QByteArray &json)
{
    return Both{AppContext::fromJson(object(json)), AppContext::fromJsonText(json)};
}

Both orderBoth(const QByteArray &orderJson)
{
    return parseBoth(R"({"order": )" + orderJson + "}");
}

// The error each source raises, as "path: reason"; empty when none.
QString treeError(const QByteArray &json)
{
    try {
        AppContext::fromJson(object(json));
    } catch (const JsonParseError &e) {
        return e.message();
    }
    return {};
}

QString textError(const QByteArray &json)
{
    try {
        AppContext::fromJsonText(json);
    } catch (const JsonParseError &e) {
        return e.message();
    }
    return {};
}
} // namespace

class TestAppContext : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyObjectGivesDefaults();
    void orderWithoutLoyaltyGetsDefaultLoyalty();
    void nullCountsAsAbsent();
    void orderNumber_data();
    void orderNumber();
    void decimalField_data();
    void decimalField();
    void pointsFields();
    void flags_data();
    void flags();
    void productIsEmpty_data();
    void productIsEmpty();
    void wrongTypeNamesKeyPath_data();
    void wrongTypeNamesKeyPath();
    void textSourceAgreesWithTree_data();
    void textSourceAgreesWithTree();
    void malformedText_data();
    void malformedText();
    void workedExampleTotal();
    void fixtureParsesAndTotals();
    void toJsonWritesPresenceRules();
    void toJsonRoundTrip();
    void toJsonTextKeepsKeyOrder();
};

void TestAppContext::emptyObjectGivesDefaults()
{
    const Both both = parseBoth("{}");
    QCOMPARE(both.text, both.tree);
    const AppContext &c = both.tree;
    QVERIFY(!c.order);
    QVERIFY(c.greetingPromoImages.isEmpty());
    QVERIFY(!c.isPaymentScreen());
    QVERIFY(!c.terminalId && !c.greetingText && !c.greetingLogoImage && !c.currentIikoScreen && !c.orderOpened);
    QCOMPARE(c.toJson(), object(R"({"greetingPromoImages": []})"));
}

void TestAppContext::orderWithoutLoyaltyGetsDefaultLoyalty()
{
    const Both both = orderBoth("{}");
    QCOMPARE(both.text, both.tree);
    QVERIFY(both.tree.order);
    const Order &o = *both.tree.order;
    QVERIFY(o.orderItems.isEmpty());
    QCOMPARE(o.id, QString());
    QCOMPARE(o.number, -1);
    QVERIFY(!o.client);
    QVERIFY(o.discountAmount.isZero());
    QCOMPARE(o.status, QString());
    QVERIFY(!o.isPayed());
    QVERIFY(o.getTotalPrice().isZero());
    QCOMPARE(o.loyalty, Loyalty());
    QCOMPARE(o.loyalty.clientPointsTotal, 0);
    QCOMPARE(o.loyalty.orderPointsSpent, 0.0);
    QCOMPARE(o.loyalty.anonymousQrData, QString());
    QVERIFY(!o.loyalty.loyaltyEnabled && !o.loyalty.bonusEarnEnabled);

    // An item without a primary product gets an empty one, which is a placeholder.
    const OrderItem item = OrderItem::fromJson(QJsonObject());
    QCOMPARE(item.itemType, 0);
    QVERIFY(item.primary.isEmpty());
    QVERIFY(!item.secondary);
}

void TestAppContext::nullCountsAsAbsent()
{
    const Both both = parseBoth(R"({
        "terminalId": null, "greetingPromoImages": null, "orderOpened": null,
        "order": {"orderItems": null, "id": null, "number": null, "loyalty": null, "client": null,
                  "discountAmount": null, "status": null}})");
    QCOMPARE(both.text, both.tree);
    const AppContext &c = both.tree;
    QVERIFY(!c.terminalId);
    QVERIFY(!c.orderOpened);
    QVERIFY(c.greetingPromoImages.isEmpty());
    QVERIFY(c.order);
    QCOMPARE(c.order->number, -1);
    QVERIFY(!c.order->client);
    QCOMPARE(c.order->toJson(), Order().toJson());
    QVERIFY(!parseBoth(R"({"order": null})").text.order);
    QVERIFY(!parseBoth(R"({"order": null})").tree.order);
}

void TestAppContext::orderNumber_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("number");

    QTest::newRow("absent") << QByteArray("{}") << qint64(-1);
    QTest::newRow("integer") << QByteArray(R"({"number": 42})") << qint64(42);
    QTest::newRow("fraction truncated") << QByteArray(R"({"number": 12.9})") << qint64(12);
    QTest::newRow("negative fraction toward zero") << QByteArray(R"({"number": -12.9})") << qint64(-12);
    QTest::newRow("exponent") << QByteArray(R"({"number": 1.5e3})") << qint64(1500);
    QTest::newRow("beyond 2^53 exact") << QByteArray(R"({"number": 9007199254740993})") << qint64(9007199254740993);
}

void TestAppContext::orderNumber()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, number);
    const Both both = orderBoth(json);
    QCOMPARE(both.tree.order->number, number);
    QCOMPARE(both.text.order->number, number);
}

void TestAppContext::decimalField_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("fromTree"); // empty: the parse fails
    QTest::addColumn<QString>("fromText");

    QTest::newRow("text keeps places") << QByteArray(R"("5.50")") << u"5.50"_s << u"5.50"_s;
    QTest::newRow("number with fraction") << QByteArray("5.5") << u"5.5"_s << u"5.5"_s;
    QTest::newRow("integer") << QByteArray("5") << u"5"_s << u"5"_s;
    QTest::newRow("binary-inexact number") << QByteArray("0.29") << u"0.29"_s << u"0.29"_s;
    QTest::newRow("binary-inexact number 2") << QByteArray("1.15") << u"1.15"_s << u"1.15"_s;
    QTest::newRow("negative integer") << QByteArray("-123") << u"-123"_s << u"-123"_s;
    QTest::newRow("integer beyond double precision")
        << QByteArray("12345678901234567") << u"12345678901234567"_s << u"12345678901234567"_s;
    QTest::newRow("exponent number") << QByteArray("1e21") << u"1000000000000000000000"_s
                                     << u"1000000000000000000000"_s;
    QTest::newRow("exponent text") << QByteArray(R"("2.5e2")") << u"250"_s << u"250"_s;
    QTest::newRow("null") << QByteArray("null") << u"0"_s << u"0"_s;
    // Only the text source still has the digits as written.
    QTest::newRow("number with trailing zero") << QByteArray("5.50") << u"5.5"_s << u"5.50"_s;
    QTest::newRow("number longer than a double")
        << QByteArray("1234567890.123456789") << u"1234567890.1234567"_s << u"1234567890.123456789"_s;

    QTest::newRow("garbage text") << QByteArray(R"("abc")") << QString() << QString();
    QTest::newRow("empty text") << QByteArray(R"("")") << QString() << QString();
    QTest::newRow("two dots") << QByteArray(R"("1.2.3")") << QString() << QString();
    QTest::newRow("boolean") << QByteArray("true") << QString() << QString();
    QTest::newRow("list") << QByteArray("[5]") << QString() << QString();
    QTest::newRow("object") << QByteArray(R"({"v": 5})") << QString() << QString();
}

void TestAppContext::decimalField()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, fromTree);
    QFETCH(QString, fromText);
    const QByteArray json = R"({"order": {"discountAmount": )" + value + "}}";
    if (fromTree.isEmpty()) {
        QCOMPARE(treeError(json), textError(json));
        QVERIFY2(treeError(json).startsWith(u"order.discountAmount: expected a decimal, got "_s),
                 qPrintable(treeError(json)));
        return;
    }
    const Both both = parseBoth(json);
    QCOMPARE(both.tree.order->discountAmount.toString(), fromTree);
    QCOMPARE(both.text.order->discountAmount.toString(), fromText);
    // Written back as decimal text, never as a binary double.
    QCOMPARE(both.text.order->toJson().value(u"discountAmount"_s), QJsonValue(fromText));
}

void TestAppContext::pointsFields()
{
    const Both both = orderBoth(R"({"loyalty": {"orderPointsSpent": 2.5, "orderPointsEarned": 2.5,
        "clientPointsTotal": 100.99, "clientPointsAvailable": -3.7, "promotionsApplied": 3}})");
    QCOMPARE(both.text, both.tree);
    const Loyalty &l = both.text.order->loyalty;
    QCOMPARE(l.orderPointsSpent, 2.5);
    QCOMPARE(l.orderPointsEarned, 2);
    QCOMPARE(l.clientPointsTotal, 100);
    QCOMPARE(l.clientPointsAvailable, -3);
    QCOMPARE(l.promotionsApplied, 3);
    QCOMPARE(Loyalty::fromJson(object(R"({"orderPointsSpent": 7})")).orderPointsSpent, 7.0);
}

void TestAppContext::flags_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("paymentScreen");
    QTest::addColumn<bool>("payed");

    QTest::newRow("pay screen, closed") << QByteArray(R"({"currentIikoScreen": "OrderPayScreen",
        "order": {"status": "Closed"}})")
                                        << true << true;
    QTest::newRow("other screen, new") << QByteArray(R"({"currentIikoScreen": "OrderEditScreen",
        "order": {"status": "New"}})") << false
                                       << false;
    QTest::newRow("case matters") << QByteArray(R"({"currentIikoScreen": "orderpayscreen",
        "order": {"status": "closed"}})")
                                  << false << false;
    QTest::newRow("absent") << QByteArray(R"({"order": {}})") << false << false;
}

void TestAppContext::flags()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, paymentScreen);
    QFETCH(bool, payed);
    for (const AppContext &c : {parseBoth(json).tree, parseBoth(json).text}) {
        QCOMPARE(c.isPaymentScreen(), paymentScreen);
        QCOMPARE(c.order->isPayed(), payed);
    }
}

void TestAppContext::productIsEmpty_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("empty");

    QTest::newRow("placeholder, quantity 1") << QByteArray(R"({"name": "", "quantity": 1, "price": 0})") << true;
    QTest::newRow("placeholder, quantity 1.000") << QByteArray(R"({"quantity": "1.000", "price": "0.00"})") << true;
    QTest::newRow("quantity 0") << QByteArray(R"({"quantity": 0})") << true;
    QTest::newRow("all absent") << QByteArray("{}") << true;
    QTest::newRow("quantity 2") << QByteArray(R"({"name": "", "quantity": 2, "price": 0})") << false;
    QTest::newRow("has a name") << QByteArray(R"({"name": "Чай", "quantity": 1, "price": 0})") << false;
    QTest::newRow("has a price") << QByteArray(R"({"quantity": 1, "price": 0.01})") << false;
    QTest::newRow("has a modifier") << QByteArray(R"({"quantity": 1, "modifiers": [{}]})") << false;
}

void TestAppContext::productIsEmpty()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, empty);
    const Both both = orderBoth(R"({"orderItems": [{"primary": )" + json + "}]}");
    QCOMPARE(both.tree.order->orderItems[0].primary.isEmpty(), empty);
    QCOMPARE(both.text.order->orderItems[0].primary.isEmpty(), empty);
}

void TestAppContext::wrongTypeNamesKeyPath_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");

    QTest::newRow("text as number") << QByteArray(R"({"terminalId": 5})")
                                    << u"terminalId: expected a text, got number 5"_s;
    QTest::newRow("list as text") << QByteArray(R"({"greetingPromoImages": "a.png"})")
                                  << u"greetingPromoImages: expected a list, got text \"a.png\""_s;
    QTest::newRow("list element") << QByteArray(R"({"greetingPromoImages": ["a.png", 3]})")
                                  << u"greetingPromoImages[1]: expected a text, got number 3"_s;
    QTest::newRow("boolean as text") << QByteArray(R"({"orderOpened": "true"})")
                                     << u"orderOpened: expected a boolean, got text \"true\""_s;
    QTest::newRow("object as list") << QByteArray(R"({"order": []})") << u"order: expected an object, got a list"_s;
    QTest::newRow("list as object") << QByteArray(R"({"order": {"orderItems": {}}})")
                                    << u"order.orderItems: expected a list, got an object"_s;
    QTest::newRow("null list element") << QByteArray(R"({"order": {"orderItems": [null]}})")
                                       << u"order.orderItems[0]: expected an object, got null"_s;
    QTest::newRow("nested decimal") << QByteArray(
                                           R"({"order": {"orderItems": [{}, {}, {"primary": {"price": "abc"}}]}})")
                                    << u"order.orderItems[2].primary.price: expected a decimal, got text \"abc\""_s;
    QTest::newRow("product modifier")
        << QByteArray(R"({"order": {"orderItems": [{"secondary": {"modifiers": [{"quantity": false}]}}]}})")
        << u"order.orderItems[0].secondary.modifiers[0].quantity: expected a decimal, got boolean false"_s;
    QTest::newRow("integer as text") << QByteArray(R"({"order": {"number": "12"}})")
                                     << u"order.number: expected a number, got text \"12\""_s;
    QTest::newRow("integer out of range") << QByteArray(R"({"order": {"number": 1e30}})")
                                          << u"order.number: number out of the integer range: number 1e+30"_s;
    QTest::newRow("client as text") << QByteArray(R"({"order": {"client": "Анна"}})")
                                    << u"order.client: expected an object, got a text"_s;
    QTest::newRow("loyalty flag") << QByteArray(R"({"order": {"loyalty": {"loyaltyEnabled": 1}}})")
                                  << u"order.loyalty.loyaltyEnabled: expected a boolean, got number 1"_s;
    QTest::newRow("real as text") << QByteArray(R"({"order": {"loyalty": {"orderPointsSpent": "2.5"}}})")
                                  << u"order.loyalty.orderPointsSpent: expected a number, got text \"2.5\""_s;
    QTest::newRow("promotion tag") << QByteArray(R"({"order": {"loyalty": {"promotions": [{"tags": ["ok", {}]}]}}})")
                                   << u"order.loyalty.promotions[0].tags[1]: expected a text, got an object"_s;
    QTest::newRow("recommendation weight")
        << QByteArray(R"({"order": {"loyalty": {"recommendations": [{}, {"weight": "300 г"}]}}})")
        << u"order.loyalty.recommendations[1].weight: expected a decimal, got text \"300 г\""_s;
    QTest::newRow("long text cut in message")
        << QByteArray(R"({"order": {"discountAmount": ")" + QByteArray(60, 'x') + R"("}})")
        << u"order.discountAmount: expected a decimal, got text \""_s + QString(40, u'x') + u"…\""_s;
}

void TestAppContext::wrongTypeNamesKeyPath()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QCOMPARE(treeError(json), message);
    QCOMPARE(textError(json), message);
}

void TestAppContext::textSourceAgreesWithTree_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("escapes") << QByteArray(R"({"greetingText": "\"Привет\" \\ \/ \b\f\n\r\t \u0416 \ud83d\ude00"})");
    QTest::newRow("escaped key") << QByteArray(R"({"greeting\u0054ext": "hi", "order": {"\u0069d": "x"}})");
    QTest::newRow("unknown keys of every shape")
        << QByteArray(R"({"extra": {"a": [1, 2.5e-3, "x", true, false, null, {"b": []}]},
                         "order": {"unknown": [[[]]], "id": "7", "orderItems": [{"more": {}, "itemType": 3}]}})");
    QTest::newRow("white space everywhere")
        << QByteArray(" \r\n\t{ \"order\" :\n{ \"number\" : 5 , \"id\" : \"a\" } }\n");
    QTest::newRow("empty containers") << QByteArray(R"({"greetingPromoImages": [], "order": {"orderItems": []}})");
    QTest::newRow("duplicate key, last wins") << QByteArray(R"({"greetingText": "first", "greetingText": "second"})");
    QTest::newRow("negative zero and exponents")
        << QByteArray(R"({"order": {"discountAmount": -0, "number": 1E+2, "loyalty": {"orderPointsSpent": 25e-1}}})");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"greetingText\": \"x\"}");
    QTest::newRow("nesting in an unknown key")
        << QByteArray("{\"extra\": " + QByteArray(200, '[') + QByteArray(200, ']') + "}");
}

void TestAppContext::textSourceAgreesWithTree()
{
    QFETCH(QByteArray, json);
    QJsonParseError error;
    const QJsonObject tree = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(AppContext::fromJsonText(json), AppContext::fromJson(tree));
}

void TestAppContext::malformedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reasonStart");

    const QString malformed = u"malformed JSON at offset"_s;
    QTest::newRow("truncated") << QByteArray(R"({"order": {)") << malformed;
    QTest::newRow("empty") << QByteArray() << malformed;
    QTest::newRow("only space") << QByteArray("  \n") << malformed;
    QTest::newRow("top-level list") << QByteArray("[{}]") << u"expected an object, got a list"_s;
    QTest::newRow("top-level text") << QByteArray(R"("x")") << u"expected an object, got text \"x\""_s;
    QTest::newRow("garbage after") << QByteArray(R"({} x)") << malformed;
    QTest::newRow("trailing comma") << QByteArray(R"({"greetingPromoImages": ["a",]})") << malformed;
    QTest::newRow("trailing comma in object") << QByteArray(R"({"order": {"id": "a",}})") << malformed;
    QTest::newRow("missing colon") << QByteArray(R"({"order" {}})") << malformed;
    QTest::newRow("single quotes") << QByteArray(R"({'order': {}})") << malformed;
    QTest::newRow("leading zero") << QByteArray(R"({"order": {"number": 01}})") << malformed;
    QTest::newRow("bare minus") << QByteArray(R"({"order": {"number": -}})") << malformed;
    QTest::newRow("plus sign") << QByteArray(R"({"order": {"number": +1}})") << malformed;
    QTest::newRow("NaN") << QByteArray(R"({"order": {"discountAmount": NaN}})") << malformed;
    QTest::newRow("bad literal") << QByteArray(R"({"orderOpened": tru})") << malformed;
    QTest::newRow("short unicode escape") << QByteArray(R"({"greetingText": "\u00"})") << malformed;
    // Qt's own reader lets these two through; neither is JSON, and a message
    // carrying them was not written by a JSON writer.
    QTest::newRow("raw tab in a text") << QByteArray("{\"greetingText\": \"a\tb\"}") << malformed;
    QTest::newRow("unknown escape") << QByteArray(R"({"greetingText": "\x"})") << malformed;
    QTest::newRow("unterminated text") << QByteArray(R"({"greetingText": "abc)") << malformed;
    QTest::newRow("bad text in unknown key") << QByteArray(R"({"extra": "\u12G4"})") << malformed;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"greetingText\": \"\xff\"}") << u"malformed JSON: the text"_s;
    QTest::newRow("number too large") << QByteArray(R"({"order": {"loyalty": {"orderPointsSpent": 1e999}}})")
                                      << u"number out of range"_s;
    QTest::newRow("nested too deeply") << QByteArray("{\"extra\": " + QByteArray(1100, '[') + QByteArray(1100, ']') +
                                                     "}")
                                       << malformed;
}

void TestAppContext::malformedText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reasonStart);
    try {
        AppContext::fromJsonText(text);
        QFAIL("parse should fail");
    } catch (const JsonParseError &e) {
        QVERIFY2(e.reason().startsWith(reasonStart), qPrintable(e.message()));
    }
}

void TestAppContext::workedExampleTotal()
{
    const Both both = orderBoth(R"({"orderItems": [{
        "primary": {"name": "Стейк", "quantity": 2, "price": 150,
                    "modifiers": [{"name": "Соус", "quantity": 1, "price": 30}]},
        "modifiers": [{"name": "Подача", "quantity": 2, "price": 10.5}]}]})");
    for (const AppContext &c : {both.tree, both.text}) {
        const Order &o = *c.order;
        QCOMPARE(o.getTotalPrice().toString(), u"381.0"_s);
        QCOMPARE(o.orderItems[0].primary.getTotalPrice().toString(), u"360"_s);
        QCOMPARE(o.orderItems[0].primary.getDishTotalPrice().toString(), u"300"_s);
        QCOMPARE(getTotalPrice(o.orderItems[0].modifiers).toString(), u"21.0"_s);
    }
    QCOMPARE(getTotalPrice(QList<ModifierItem>()).toString(), u"0"_s);
}

void TestAppContext::fixtureParsesAndTotals()
{
    const QByteArray text = readFixture(u"context/order_30.json"_s);
    const AppContext c = AppContext::fromJsonText(text);
    QCOMPARE(c, AppContext::fromJson(object(text)));
    QVERIFY(c.order);
    const Order &o = *c.order;
    QCOMPARE(o.orderItems.size(), 30);
    QCOMPARE(o.number, 1287);
    QVERIFY(o.client);
    QCOMPARE(o.client->name, u"Анна"_s);
    QCOMPARE(o.discountAmount.toString(), u"250.00"_s);
    QCOMPARE(o.loyalty.promotions.size(), 3);
    QCOMPARE(o.loyalty.recommendations.size(), 3);
    QCOMPARE(o.loyalty.orderPointsSpent, 150.5);
    QCOMPARE(o.loyalty.recommendations[1].weight.toString(), u"0.5"_s);
    QCOMPARE(o.orderItems[0].primary.name, u"Борщ с говядиной и сметаной"_s);
    QCOMPARE(o.orderItems[5].primary.getDishTotalPrice().toString(), u"1120.00000"_s); // 0.350 kg x 3200.00
    QCOMPARE(o.orderItems[14].secondary->getTotalPrice().toString(), u"470"_s);
    QVERIFY(o.orderItems[29].primary.isEmpty());
    // Independently computed with exact decimal arithmetic when the fixture was made.
    QCOMPARE(o.getTotalPrice().toString(), u"11768.12500"_s);
}

void TestAppContext::toJsonWritesPresenceRules()
{
    const QJsonObject ctx = AppContext::fromJson(object(R"({"order": {"orderItems": [{}]}})")).toJson();
    QCOMPARE(ctx.keys(), QStringList({u"greetingPromoImages"_s, u"order"_s}));
    const QJsonObject order = ctx.value(u"order"_s).toObject();
    QCOMPARE(order.keys(),
             QStringList({u"discountAmount"_s, u"id"_s, u"loyalty"_s, u"number"_s, u"orderItems"_s, u"status"_s}));
    QCOMPARE(order.value(u"number"_s), QJsonValue(-1));
    QCOMPARE(order.value(u"loyalty"_s).toObject().size(), 13);
    const QJsonObject item = order.value(u"orderItems"_s).toArray().at(0).toObject();
    QCOMPARE(item.keys(), QStringList({u"itemType"_s, u"modifiers"_s, u"primary"_s}));
    QCOMPARE(item.value(u"primary"_s).toObject(), object(R"({"name": "", "quantity": "0", "price": "0",
                                                              "modifiers": []})"));
    QCOMPARE(Client().toJson().size(), 5);
    QCOMPARE(Promotion().toJson().size(), 3);
    QCOMPARE(Recommendation().toJson().size(), 6);

    const QJsonObject full = AppContext::fromJsonText(readFixture(u"context/order_30.json"_s)).toJson();
    QCOMPARE(full.size(), 7);
    QVERIFY(full.value(u"order"_s).toObject().contains(u"client"_s));
    QVERIFY(full.value(u"order"_s)[u"orderItems"_s][14].toObject().contains(u"secondary"_s));
}

void TestAppContext::toJsonRoundTrip()
{
    const AppContext first = AppContext::fromJsonText(readFixture(u"context/order_30.json"_s));
    const QJsonObject written = first.toJson();
    const AppContext second = AppContext::fromJson(written);
    QCOMPARE(second, first);
    QCOMPARE(second.toJson(), written);
    QCOMPARE(AppContext::fromJsonText(first.toJsonText(QJsonDocument::Indented)).toJson(), written);
    // Scales survive the trip: decimals travel as text.
    QCOMPARE(second.order->orderItems[5].primary.quantity.toString(), u"0.350"_s);
    QCOMPARE(second.order->getTotalPrice().toString(), first.order->getTotalPrice().toString());
}

void TestAppContext::toJsonTextKeepsKeyOrder()
{
    const QByteArray text = AppContext::fromJsonText(readFixture(u"context/order_30.json"_s)).toJsonText();
    auto inOrder = [&](const QList<QByteArray> &keys, qsizetype from) {
        qsizetype last = from;
        for (const QByteArray &key : keys) {
            const qsizetype at = text.indexOf(QByteArray('"' + key + "\":"), last);
            if (at < 0)
                return false;
            last = at;
        }
        return true;
    };
    QVERIFY(text.startsWith(R"({"terminalId":)"));
    QVERIFY(inOrder({"terminalId", "greetingText", "greetingLogoImage", "greetingPromoImages", "currentIikoScreen",
                     "orderOpened", "order"},
                    0));
    const qsizetype order = text.indexOf(R"("order":{)");
    QVERIFY(inOrder({"orderItems", "itemType", "primary", "name", "quantity", "price", "modifiers"}, order));
    const qsizetype loyalty = text.indexOf(R"("loyalty":{)");
    QVERIFY(inOrder({"recommendations",
                     "name",
                     "tags",
                     "imageUrl",
                     "price",
                     "weight",
                     "weightType",
                     "promotions",
                     "anonymousGreetingText",
                     "clientPointsTotal",
                     "orderPointsSpent",
                     "loyaltyEnabled",
                     "client",
                     "name",
                     "surname",
                     "phoneNumber",
                     "cardNumber",
                     "imageUrl",
                     "discountAmount",
                     "status"},
                    loyalty));
    QVERIFY(text.contains(R"("name":"Анна")"));

    AppContext tricky;
    tricky.greetingText = u"\"Кавычки\" \\ slash\ttab\nline \u0001"_s;
    const QByteArray expected = "{\"greetingText\":\"\\\"Кавычки\\\" \\\\ slash\\ttab\\nline \\u0001\","
                                "\"greetingPromoImages\":[]}";
    QCOMPARE(tricky.toJsonText(), expected);
    QCOMPARE(AppContext::fromJsonText(tricky.toJsonText(QJsonDocument::Indented)), tricky);
}

QTEST_GUILESS_MAIN(TestAppContext)
#include "test_app_context.moc"
