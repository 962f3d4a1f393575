/*
 * Puts the token held at the moment of the call into the Authorization header, and leaves the
 * request as it was when there is no service, no token or an empty one.
 */
#include "app/api/bearer_token_configure.h"

#include "app/services/service_auth.h"
#include "support/app/service_locator.h"

using namespace Qt::StringLiterals;

void BearerTokenConfigure::configureRequest(HttpRequestOptions &options)
{
    // Presence alone counts: the mark set to false also keeps the token out.
    if (options.extra.contains(u"not_auth"_s))
        return;
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceAuth>())
        return;
    const std::optional<QString> token = locator.get<ServiceAuth>().accessToken();
    if (token && !token->isEmpty())
        options.setHeader(u"Authorization"_s, u"Bearer "_s + *token);
}
