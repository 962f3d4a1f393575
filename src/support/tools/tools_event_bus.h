#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

struct EventAppContextChanged {};
struct EventDesignUpdate {};
struct EventFigmaUpdate {};
struct EventDishImageLoaded {
    QString imageUrl;
};

class ToolsEventBus;

// Handle of one subscription; unsubscribe() removes it from its bus.
class EventBusSubscriberBase
{
public:
    virtual ~EventBusSubscriberBase() = default;
    void unsubscribe();
    std::type_index type() const { return m_type; }
    bool ownerGone() const { return m_hasOwner && m_owner.isNull(); }

protected:
    EventBusSubscriberBase(ToolsEventBus *bus, std::type_index type, QObject *owner)
        : m_bus(bus), m_type(type), m_owner(owner), m_hasOwner(owner != nullptr)
    {
    }

private:
    friend class ToolsEventBus;
    ToolsEventBus *m_bus;
    std::type_index m_type;
    QPointer<QObject> m_owner;
    bool m_hasOwner;
};

template <typename T>
class EventBusSubscriber final : public EventBusSubscriberBase
{
public:
    EventBusSubscriber(ToolsEventBus *bus, QObject *owner, std::function<void(const T &)> callback)
        : EventBusSubscriberBase(bus, std::type_index(typeid(T)), owner), m_callback(std::move(callback))
    {
    }
    void call(const T &event) const { m_callback(event); }

private:
    std::function<void(const T &)> m_callback;
};

// In-process, synchronous publish/subscribe keyed by the exact event type.
// Delivery walks a copy of the subscriber list taken when post() begins, and
// skips subscribers whose owner object has been destroyed.
class ToolsEventBus final
{
    Q_DISABLE_COPY_MOVE(ToolsEventBus)
public:
    ToolsEventBus() = default;

    // owner: when given, the subscriber is skipped (and dropped) once the owner
    // is destroyed, so a view that forgot to unsubscribe is never called.
    template <typename T>
    std::shared_ptr<EventBusSubscriber<T>> subscribe(QObject *owner, std::function<void(const T &)> callback)
    {
        auto s = std::make_shared<EventBusSubscriber<T>>(this, owner, std::move(callback));
        m_subscribers.push_back(s);
        return s;
    }
    template <typename T>
    std::shared_ptr<EventBusSubscriber<T>> subscribe(std::function<void(const T &)> callback)
    {
        return subscribe<T>(nullptr, std::move(callback));
    }

    template <typename T>
    void post(const T &event)
    {
        const auto snapshot = m_subscribers;
        const std::type_index type(typeid(T));
        bool sawGone = false;
        for (const auto &s : snapshot) {
            if (s->type() != type)
                continue;
            if (s->ownerGone()) {
                sawGone = true;
                continue;
            }
            static_cast<const EventBusSubscriber<T> *>(s.get())->call(event);
        }
        if (sawGone)
            dropGoneOwners();
    }

    void unsubscribe(const EventBusSubscriberBase *subscriber);
    void unsubscribe(const std::shared_ptr<EventBusSubscriberBase> &subscriber) { unsubscribe(subscriber.get()); }
    size_t subscriberCount() const { return m_subscribers.size(); }

private:
    void dropGoneOwners();
    std::vector<std::shared_ptr<EventBusSubscriberBase>> m_subscribers;
};
