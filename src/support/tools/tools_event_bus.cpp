/*
 * Takes subscriptions off the bus's list, one by its handle or those whose owner is destroyed; a
 * post() already running keeps its own copy.
 */
#include "support/tools/tools_event_bus.h"

#include <algorithm>

void EventBusSubscriberBase::unsubscribe()
{
    if (m_bus)
        m_bus->unsubscribe(this);
}

void ToolsEventBus::unsubscribe(const EventBusSubscriberBase *subscriber)
{
    std::erase_if(m_subscribers, [subscriber](const auto &s) { return s.get() == subscriber; });
}

void ToolsEventBus::dropGoneOwners()
{
    std::erase_if(m_subscribers, [](const auto &s) { return s->ownerGone(); });
}
