/*
 * Answers each request with a freshly built default Localization, returned by value.
 */
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"

Localization ServiceOrneloBaseUrl::getLocalization() const
{
    return Localization();
}
