/*
 * Checks how ServiceAppContext stores a context, announces it on the event bus and leaves failed
 * image URLs out of the lists it hands out. Tests build a TestEnv, register the bus and the
 * service, then fetch both through di, so a subscriber that looks the service up sees the one
 * under test. Most contexts come from one JSON fixture with an order, three promotions and three
 * greeting images. State is checked during delivery as well as afterwards, because storing before
 * posting is part of the contract.
 */
#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"

#include <QJsonArray>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
void registerServices()
{
    ServiceLocator::instance().registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
    ServiceLocator::instance().registerLazySingleton<ServiceAppContext>(
        [] { return std::make_shared<ServiceAppContext>(); });
}

// Parses the fixture anew on each call. Invalid JSON raises no error here: the context is then
// built from an empty object.
AppContext fixtureContext()
{
    return AppContext::fromJson(QJsonDocument::fromJson(readFixture(u"context/order_30.json"_s)).object());
}

// Keeps the order and adds an entry even for a promotion without an image, so the result is as
// long as the input.
QStringList promotionImages(const QList<Promotion> &promotions)
{
    QStringList out;
    for (const Promotion &p : promotions)
        out << p.imageUrl;
    return out;
}
} // namespace

class TestServiceAppContext : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsEmpty();
    void setContextPostsEvenWhenUnchanged();
    void subscriberFailureReachesCaller();
    void clearPostsNothing();
    void failedImagesAreLeftOut();
};

void TestServiceAppContext::startsEmpty()
{
    TestEnv env;
    registerServices();
    const auto &service = di<ServiceAppContext>();
    QVERIFY(!service.payload());
    QVERIFY(service.failedImageUrls().isEmpty());
    QVERIFY(service.getPromotions().isEmpty());
    QVERIFY(service.getGreetingPromoImages().isEmpty());
}

void TestServiceAppContext::setContextPostsEvenWhenUnchanged()
{
    TestEnv env;
    registerServices();
    auto &service = di<ServiceAppContext>();
    QStringList seen; // what subscribers found in the service while the event was delivered
    // The service is looked up inside the callback, so an id in the list proves the new context
    // was stored before the event went out. A missing payload and a payload without an order both
    // give "none".
    auto sub = di<ToolsEventBus>().subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) {
        const auto &p = di<ServiceAppContext>().payload();
        seen << (p && p->order ? p->order->id : u"none"_s);
    });

    const AppContext context = fixtureContext();
    service.setContext(context);
    service.setContext(context);
    QCOMPARE(seen, QStringList({u"0b6e2f4c-8d1a-4f3e-a2b5-c7d9e1f3a5b7"_s, u"0b6e2f4c-8d1a-4f3e-a2b5-c7d9e1f3a5b7"_s}));

    // An empty context still counts as a payload: it posts a third event and leaves a value equal
    // to AppContext(), whereas clear() leaves no payload.
    service.setContext(AppContext());
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.last(), u"none"_s);
    QCOMPARE(*service.payload(), AppContext());
    sub->unsubscribe();
}

void TestServiceAppContext::subscriberFailureReachesCaller()
{
    TestEnv env;
    registerServices();
    auto &service = di<ServiceAppContext>();
    auto sub = di<ToolsEventBus>().subscribe<EventAppContextChanged>(
        [](const EventAppContextChanged &) { throw std::runtime_error("view failed"); });
    // The exception can arrive here only if delivery runs inside setContext and nothing on the way
    // swallows it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service.setContext(fixtureContext()));
    // The context was already replaced before delivery.
    QVERIFY(service.payload() && service.payload()->order);
    sub->unsubscribe();
}

void TestServiceAppContext::clearPostsNothing()
{
    TestEnv env;
    registerServices();
    auto &service = di<ServiceAppContext>();
    service.setContext(fixtureContext());
    int posts = 0;
    // Subscribed after setContext, so the counter covers clear() alone.
    auto sub = di<ToolsEventBus>().subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) { ++posts; });
    service.clear();
    QVERIFY(!service.payload());
    QCOMPARE(posts, 0);
    QVERIFY(service.getPromotions().isEmpty());
    QVERIFY(service.getGreetingPromoImages().isEmpty());
    sub->unsubscribe();
}

void TestServiceAppContext::failedImagesAreLeftOut()
{
    TestEnv env;
    registerServices();
    auto &service = di<ServiceAppContext>();
    service.setContext(fixtureContext());

    const QString drinks = u"https://cdn.example.test/promo/drinks.jpg"_s;
    const QString promo2 = u"https://cdn.example.test/promo/2.jpg"_s;
    QCOMPARE(promotionImages(service.getPromotions()),
             QStringList({drinks, u"https://cdn.example.test/promo/dessert.jpg"_s, QString()}));
    QCOMPARE(service.getGreetingPromoImages().size(), 3);

    QVERIFY(service.addFailedImageUrl(drinks));
    QVERIFY(service.addFailedImageUrl(promo2));
    QVERIFY(!service.addFailedImageUrl(drinks)); // recorded once
    QCOMPARE(service.failedImageUrls(), QStringList({drinks, promo2}));

    // One of three promotions is dropped; the one with an empty image URL stays, since that URL
    // was never recorded as failed.
    QCOMPARE(promotionImages(service.getPromotions()),
             QStringList({u"https://cdn.example.test/promo/dessert.jpg"_s, QString()}));
    QCOMPARE(service.getGreetingPromoImages(),
             QStringList({u"https://cdn.example.test/promo/1.jpg"_s, u"https://cdn.example.test/promo/3.jpg"_s}));
    // The held context itself is untouched; the lists are filtered copies.
    QCOMPARE(service.payload()->order->loyalty.promotions.size(), 3);
    QCOMPARE(service.payload()->greetingPromoImages.size(), 3);

    // The failures outlive the context they were seen in.
    service.setContext(fixtureContext());
    QCOMPARE(service.getPromotions().size(), 2);

    // A context without an order has no promotions but still its images.
    service.setContext(AppContext::fromJson(QJsonObject{{u"greetingPromoImages"_s, QJsonArray{promo2}}}));
    QVERIFY(service.getPromotions().isEmpty());
    // The one image is promo2, still recorded as failed, so the filtered list is empty although
    // the context holds an entry.
    QVERIFY(service.getGreetingPromoImages().isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceAppContext)
#include "test_service_app_context.moc"
