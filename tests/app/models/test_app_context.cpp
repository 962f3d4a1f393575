#include "app/models/app_context.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

// Failure output shows the whole context.
char *toString(const AppContext &context)
{
    return qstrdup(QJsonDocument(context.toJson()).toJson(QJsonDocument::Compact).constData());
}

namespace {
// Parses JSON that a test itself supplies. Bad input ends the whole run through qFatal, so a typo
// in a test cannot pass for an error raised by the models. Deliberately malformed text must
// therefore go to fromJsonText directly and not through this helper.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A valid document with a list on top is refused too, because object() would quietly return an
    // empty object for it and the test would go on with defaults.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return doc.object();
}

AppContext parse(const QByteArray &json)
{
    return AppContext::fromJson(object(json));
}

AppContext parseOrder(const QByteArray &orderJson)
{
    return parse(R"({"order": )" + orderJson + "}");
}

// The error the reader raises, as "path: reason"; empty when none.
QString readError(const QByteArray &json)
{
    try {
        parse(json);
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
    void workedExampleTotal();
    void fixtureParsesAndTotals();
    void toJsonWritesPresenceRules();
    void toJsonRoundTrip();
};

void TestAppContext::emptyObjectGivesDefaults()
{
    const AppContext c = parse("{}");
    QVERIFY(!c.order);
    QVERIFY(c.greetingPromoImages.isEmpty());
    QVERIFY(!c.isPaymentScreen());
    QVERIFY(!c.terminalId && !c.greetingText && !c.greetingLogoImage && !c.currentIikoScreen && !c.orderOpened);
    QCOMPARE(c.toJson(), object(R"({"greetingPromoImages": []})"));
}

void TestAppContext::orderWithoutLoyaltyGetsDefaultLoyalty()
{
    const AppContext c = parseOrder("{}");
    QVERIFY(c.order);
    const Order &o = *c.order;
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
    const AppContext c = parse(R"({
        "terminalId": null, "greetingPromoImages": null, "orderOpened": null,
        "order": {"orderItems": null, "id": null, "number": null, "loyalty": null, "client": null,
                  "discountAmount": null, "status": null}})");
    QVERIFY(!c.terminalId);
    QVERIFY(!c.orderOpened);
    QVERIFY(c.greetingPromoImages.isEmpty());
    QVERIFY(c.order);
    QCOMPARE(c.order->number, -1);
    QVERIFY(!c.order->client);
    QCOMPARE(c.order->toJson(), Order().toJson());
    QVERIFY(!parse(R"({"order": null})").order);
}

void TestAppContext::orderNumber_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("number");

    QTest::newRow("absent") << QByteArray("{}") << qint64(-1);
    QTest::newRow("integer") << QByteArray(R"({"number": 42})") << qint64(42);
    // Fractions are cut, not rounded: 12.9 gives 12. The next row shows that the cut goes toward
    // zero, since rounding down would turn -12.9 into -13.
    QTest::newRow("fraction truncated") << QByteArray(R"({"number": 12.9})") << qint64(12);
    QTest::newRow("negative fraction toward zero") << QByteArray(R"({"number": -12.9})") << qint64(-12);
    QTest::newRow("exponent") << QByteArray(R"({"number": 1.5e3})") << qint64(1500);
    // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
    // would give 9007199254740992, so both readers must keep integers as integers.
    QTest::newRow("beyond 2^53 exact") << QByteArray(R"({"number": 9007199254740993})") << qint64(9007199254740993);
}

void TestAppContext::orderNumber()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, number);
    QCOMPARE(parseOrder(json).order->number, number);
}

void TestAppContext::decimalField_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("read"); // empty: the parse fails

    QTest::newRow("text keeps places") << QByteArray(R"("5.50")") << u"5.50"_s;
    QTest::newRow("number with fraction") << QByteArray("5.5") << u"5.5"_s;
    QTest::newRow("integer") << QByteArray("5") << u"5"_s;
    QTest::newRow("binary-inexact number") << QByteArray("0.29") << u"0.29"_s;
    QTest::newRow("binary-inexact number 2") << QByteArray("1.15") << u"1.15"_s;
    QTest::newRow("negative integer") << QByteArray("-123") << u"-123"_s;
    QTest::newRow("integer beyond double precision") << QByteArray("12345678901234567") << u"12345678901234567"_s;
    QTest::newRow("exponent number") << QByteArray("1e21") << u"1000000000000000000000"_s;
    QTest::newRow("exponent text") << QByteArray(R"("2.5e2")") << u"250"_s;
    QTest::newRow("null") << QByteArray("null") << u"0"_s;
    // A number parsed whole keeps only its shortest round-trip text.
    QTest::newRow("number with trailing zero") << QByteArray("5.50") << u"5.5"_s;
    QTest::newRow("number longer than a double") << QByteArray("1234567890.123456789") << u"1234567890.1234567"_s;

    QTest::newRow("garbage text") << QByteArray(R"("abc")") << QString();
    QTest::newRow("empty text") << QByteArray(R"("")") << QString();
    QTest::newRow("two dots") << QByteArray(R"("1.2.3")") << QString();
    QTest::newRow("boolean") << QByteArray("true") << QString();
    QTest::newRow("list") << QByteArray("[5]") << QString();
    QTest::newRow("object") << QByteArray(R"({"v": 5})") << QString();
}

void TestAppContext::decimalField()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, read);
    const QByteArray json = R"({"order": {"discountAmount": )" + value + "}}";
    if (read.isEmpty()) {
        QVERIFY2(readError(json).startsWith(u"order.discountAmount: expected a decimal, got "_s),
                 qPrintable(readError(json)));
        return;
    }
    const AppContext c = parse(json);
    QCOMPARE(c.order->discountAmount.toString(), read);
    // Written back as decimal text, never as a binary double.
    QCOMPARE(c.order->toJson().value(u"discountAmount"_s), QJsonValue(read));
}

void TestAppContext::pointsFields()
{
    const AppContext c = parseOrder(R"({"loyalty": {"orderPointsSpent": 2.5, "orderPointsEarned": 2.5,
        "clientPointsTotal": 100.99, "clientPointsAvailable": -3.7, "promotionsApplied": 3}})");
    const Loyalty &l = c.order->loyalty;
    QCOMPARE(l.orderPointsSpent, 2.5);
    QCOMPARE(l.orderPointsEarned, 2);
    QCOMPARE(l.clientPointsTotal, 100);
    QCOMPARE(l.clientPointsAvailable, -3);
    QCOMPARE(l.promotionsApplied, 3);
    QCOMPARE(Loyalty::fromJson(object(R"({"orderPointsSpent": 7})")).orderPointsSpent, 7.0);
}

// Both flags are derived by exact, case-sensitive comparison of strings: the screen must be
// "OrderPayScreen" and the status "Closed". A missing string gives false.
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
    // The order object is present even in this row because the test reads c.order without checking
    // it first.
    QTest::newRow("absent") << QByteArray(R"({"order": {}})") << false << false;
}

void TestAppContext::flags()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, paymentScreen);
    QFETCH(bool, payed);
    const AppContext c = parse(json);
    QCOMPARE(c.isPaymentScreen(), paymentScreen);
    QCOMPARE(c.order->isPayed(), payed);
}

// A product counts as a placeholder when it has no name, no modifiers, a zero price and a quantity
// of 0 or 1. Breaking one of these conditions is enough to make it real, as the four false rows
// show.
void TestAppContext::productIsEmpty_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("empty");

    QTest::newRow("placeholder, quantity 1") << QByteArray(R"({"name": "", "quantity": 1, "price": 0})") << true;
    // Quantity and price are compared by value, not by spelling, so 1.000 equals 1 and 0.00 equals
    // 0.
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
    QCOMPARE(parseOrder(R"({"orderItems": [{"primary": )" + json + "}]}").order->orderItems[0].primary.isEmpty(),
             empty);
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
    QCOMPARE(readError(json), message);
}

void TestAppContext::workedExampleTotal()
{
    const AppContext c = parseOrder(R"({"orderItems": [{
        "primary": {"name": "Стейк", "quantity": 2, "price": 150,
                    "modifiers": [{"name": "Соус", "quantity": 1, "price": 30}]},
        "modifiers": [{"name": "Подача", "quantity": 2, "price": 10.5}]}]})");
    const Order &o = *c.order;
    QCOMPARE(o.getTotalPrice().toString(), u"381.0"_s);
    QCOMPARE(o.orderItems[0].primary.getTotalPrice().toString(), u"360"_s);
    QCOMPARE(o.orderItems[0].primary.getDishTotalPrice().toString(), u"300"_s);
    QCOMPARE(getTotalPrice(o.orderItems[0].modifiers).toString(), u"21.0"_s);
    QCOMPARE(getTotalPrice(QList<ModifierItem>()).toString(), u"0"_s);
}

void TestAppContext::fixtureParsesAndTotals()
{
    const QByteArray text = readFixture(u"context/order_30.json"_s);
    const AppContext c = parse(text);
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

    const QJsonObject full = parse(readFixture(u"context/order_30.json"_s)).toJson();
    QCOMPARE(full.size(), 7);
    QVERIFY(full.value(u"order"_s).toObject().contains(u"client"_s));
    QVERIFY(full.value(u"order"_s)[u"orderItems"_s][14].toObject().contains(u"secondary"_s));
}

void TestAppContext::toJsonRoundTrip()
{
    const AppContext first = parse(readFixture(u"context/order_30.json"_s));
    const QJsonObject written = first.toJson();
    const AppContext second = AppContext::fromJson(written);
    QCOMPARE(second, first);
    QCOMPARE(second.toJson(), written);
    // Scales survive the trip: decimals travel as text.
    QCOMPARE(second.order->orderItems[5].primary.quantity.toString(), u"0.350"_s);
    QCOMPARE(second.order->getTotalPrice().toString(), first.order->getTotalPrice().toString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included after the class because a Q_OBJECT class declared in a source file has no header for
// moc to process.
QTEST_GUILESS_MAIN(TestAppContext)
#include "test_app_context.moc"
