/*
 * Stores the current context and filters its image lists against the addresses that failed to
 * load. The filter runs on each call and leaves the stored context untouched, so an address that
 * fails later drops out at the next read.
 */
#include "app/services/service_app_context.h"

#include "support/app/service_locator.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_metrics.h"

bool ServiceAppContext::addFailedImageUrl(const QString &url)
{
    if (m_failedLookup.contains(url))
        return false;
    m_failedLookup.insert(url);
    // The set answers lookups and the list keeps the order; both must change together.
    m_failedImageUrls.append(url);
    return true;
}

void ServiceAppContext::setContext(AppContext context)
{
    // Stored before the post, because subscribers read the new context from inside the event.
    m_payload = std::move(context);
    ToolsMetrics::instance().mark(QString::fromLatin1(ToolsMetrics::kLastContext));
    di<ToolsEventBus>().post(EventAppContextChanged{});
}

void ServiceAppContext::clear()
{
    m_payload.reset();
}

QList<Promotion> ServiceAppContext::getPromotions() const
{
    if (!m_payload || !m_payload->order)
        return {};
    QList<Promotion> out;
    for (const Promotion &p : m_payload->order->loyalty.promotions) {
        if (!m_failedLookup.contains(p.imageUrl))
            out.append(p);
    }
    return out;
}

QStringList ServiceAppContext::getGreetingPromoImages() const
{
    if (!m_payload)
        return {};
    QStringList out;
    for (const QString &url : m_payload->greetingPromoImages) {
        if (!m_failedLookup.contains(url))
            out.append(url);
    }
    return out;
}
