/*
 * Checks who the event bus calls for a posted event, in which order, and what happens when
 * subscribers come, go, die or throw. Each test builds its own bus and records the calls in locals
 * captured by reference, so nothing carries over between tests. The results are compared right
 * after post() without running an event loop, so delivery has to be synchronous.
 */
#include "support/tools/tools_event_bus.h"

#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
struct EventBase {};
struct EventDerived : EventBase {};
} // namespace

class TestToolsEventBus final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deliversByExactTypeInSubscriptionOrder()
    {
        ToolsEventBus bus;
        QStringList calls;
        bus.subscribe<EventDesignUpdate>([&](const EventDesignUpdate &) { calls << u"design-1"_s; });
        bus.subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) { calls << u"context"_s; });
        bus.subscribe<EventDesignUpdate>([&](const EventDesignUpdate &) { calls << u"design-2"_s; });
        bus.subscribe<EventBase>([&](const EventBase &) { calls << u"base"_s; });
        bus.post(EventDesignUpdate{});
        QCOMPARE(calls, (QStringList{u"design-1"_s, u"design-2"_s}));
        calls.clear();
        // An EventDerived is also an EventBase, yet the EventBase subscriber must stay silent,
        // because inheritance does not count for matching.
        bus.post(EventDerived{});
        QVERIFY(calls.isEmpty());
        bus.post(EventDishImageLoaded{u"https://x/y.png"_s});
        QVERIFY(calls.isEmpty());
    }

    void deliveryWalksASnapshot()
    {
        ToolsEventBus bus;
        QStringList calls;
        // Declared ahead of the first callback, which captures it by reference, and assigned
        // before post() runs that callback.
        std::shared_ptr<EventBusSubscriber<EventAppContextChanged>> second;
        auto first = bus.subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) {
            calls << u"first"_s;
            // Added during delivery: not called for this event.
            bus.subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) { calls << u"late"_s; });
            // Removed during delivery: still called for this event.
            second->unsubscribe();
        });
        second = bus.subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) { calls << u"second"_s; });
        bus.post(EventAppContextChanged{});
        QCOMPARE(calls, (QStringList{u"first"_s, u"second"_s}));
        calls.clear();
        // With "second" removed in the first round and "first" removed here, only "late" is left.
        // It is there once, because the first callback ran once.
        first->unsubscribe();
        bus.post(EventAppContextChanged{});
        QCOMPARE(calls, (QStringList{u"late"_s}));
        // Unsubscribing twice does nothing.
        first->unsubscribe();
        bus.unsubscribe(first);
    }

    void unsubscribeSelfInsideCallbackStillDelivers()
    {
        ToolsEventBus bus;
        int calls = 0;
        std::shared_ptr<EventBusSubscriber<EventFigmaUpdate>> self;
        self = bus.subscribe<EventFigmaUpdate>([&](const EventFigmaUpdate &) {
            ++calls;
            self->unsubscribe();
        });
        bus.post(EventFigmaUpdate{});
        // The first post counts to 1 and removes the subscriber from within its own call, so this
        // one finds nobody.
        bus.post(EventFigmaUpdate{});
        QCOMPARE(calls, 1);
    }

    void destroyedOwnerIsNeverCalled()
    {
        ToolsEventBus bus;
        int calls = 0;
        auto *owner = new QObject;
        bus.subscribe<EventDesignUpdate>(owner, [&](const EventDesignUpdate &) { ++calls; });
        bus.post(EventDesignUpdate{});
        delete owner;
        bus.post(EventDesignUpdate{});
        QCOMPARE(calls, 1);
        // A count of zero shows that the subscription was removed along with its owner, not merely
        // skipped.
        QCOMPARE(bus.subscriberCount(), size_t(0));
    }

    void exceptionStopsDeliveryAndReachesPoster()
    {
        ToolsEventBus bus;
        bool secondCalled = false;
        bus.subscribe<EventDesignUpdate>([](const EventDesignUpdate &) { throw std::runtime_error("bad"); });
        bus.subscribe<EventDesignUpdate>([&](const EventDesignUpdate &) { secondCalled = true; });
        // The first subscriber's exception comes out of post() itself, before the second one gets
        // its turn.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, bus.post(EventDesignUpdate{}));
        QVERIFY(!secondCalled);
    }
};

QTEST_GUILESS_MAIN(TestToolsEventBus)
#include "test_tools_event_bus.moc"
