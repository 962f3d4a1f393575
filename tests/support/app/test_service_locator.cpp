/*
 * Checks the service registry through small counting types: lazy services are built on first
 * lookup and then shared, a lookup without registration throws, and a factory gives a new object
 * for each call.
 */
#include "support/app/service_locator.h"
#include "support/utils/utils_timer.h"

#include <QtTest>

namespace {
struct Counter {
    // Static, so it outlives a test; a test that reads it sets it to zero first.
    static inline int made = 0;
    Counter() { ++made; }
};
struct NeedsCounter {
    explicit NeedsCounter(Counter &c) : counter(&c) {}
    Counter *counter;
};
} // namespace

class TestServiceLocator final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function. Without the reset, the Counter registered by one test would
    // still be found by the test that expects a throw.
    void init() { ServiceLocator::instance().reset(); }

    void lazySingletonIsMadeOnceOnFirstLookup()
    {
        Counter::made = 0;
        auto &sl = ServiceLocator::instance();
        sl.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
        // A factory that looks up another lazy service while the map grows.
        sl.registerLazySingleton<NeedsCounter>([] { return std::make_shared<NeedsCounter>(di<Counter>()); });
        QCOMPARE(Counter::made, 0);
        QVERIFY(!sl.isCreated<Counter>());
        // This one lookup runs two factories, the second from inside the first, so made goes from
        // 0 to 1.
        NeedsCounter &n = di<NeedsCounter>();
        QCOMPARE(Counter::made, 1);
        QCOMPARE(n.counter, &di<Counter>());
        QCOMPARE(&di<NeedsCounter>(), &n);
        QCOMPARE(Counter::made, 1);
    }

    void unregisteredLookupThrows()
    {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, di<Counter>());
    }

    void timerFactoryStartsAtOnceAndCanCancelItself()
    {
        auto &sl = ServiceLocator::instance();
        sl.registerFactory<UtilsTimer, std::chrono::milliseconds, UtilsTimer::Callback>(
            std::function<std::shared_ptr<UtilsTimer>(std::chrono::milliseconds, UtilsTimer::Callback)>(
                [](std::chrono::milliseconds period, UtilsTimer::Callback cb) {
                    auto t = std::make_shared<UtilsTimer>(period, std::move(cb));
                    t->start();
                    return t;
                }));
        int ticks = 0;
        auto a = sl.create<UtilsTimer>(std::chrono::milliseconds(5), UtilsTimer::Callback([&](UtilsTimer &t) {
                                           // The third tick cancels the timer from inside its own
                                           // callback, so ticks stays at 3.
                                           if (++ticks == 3)
                                               t.cancel();
                                       }));
        auto b = sl.create<UtilsTimer>(std::chrono::milliseconds(5), UtilsTimer::Callback([](UtilsTimer &) {}));
        QVERIFY(a != b);
        // Active before the loop has run, because the factory called start().
        QVERIFY(a->isActive());
        QTRY_COMPARE(ticks, 3);
        QVERIFY(!a->isActive());
    }
};

QTEST_GUILESS_MAIN(TestServiceLocator)
#include "test_service_locator.moc"
