#pragma once

#include "app/models/app_context.h"

#include <QSet>
#include <QStringList>

#include <optional>

// The one holder of the current guest context. Updates replace it whole and
// announce it with EventAppContextChanged; views read it afresh on that event.
// It also remembers image addresses that failed to load in this run, so every
// view leaves them out the same way.
class ServiceAppContext final
{
    Q_DISABLE_COPY_MOVE(ServiceAppContext)
public:
    ServiceAppContext() = default;

    const std::optional<AppContext> &payload() const { return m_payload; }
    // In the order they first failed; only grows.
    const QStringList &failedImageUrls() const { return m_failedImageUrls; }
    bool isFailedImageUrl(const QString &url) const { return m_failedLookup.contains(url); }
    // Records the address once; returns false when it was already known.
    bool addFailedImageUrl(const QString &url);

    // Replaces the context, also with an equal one, then posts
    // EventAppContextChanged synchronously; a subscriber's exception reaches
    // the caller.
    void setContext(AppContext context);
    // Forgets the context without posting: the caller redraws itself.
    void clear();

    // The loyalty promotions of the current order without those whose image
    // failed to load; empty without a context or an order.
    QList<Promotion> getPromotions() const;
    // The idle screen images without the failed ones; empty without a context.
    QStringList getGreetingPromoImages() const;

private:
    std::optional<AppContext> m_payload;
    QStringList m_failedImageUrls;
    QSet<QString> m_failedLookup;
};
