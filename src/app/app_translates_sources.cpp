/*
 * Answers the text lookups by key name and the upper-casing question. Each call asks the registry
 * afresh and keeps nothing, so a service registered later is picked up by the next call.
 */
#include "app/app_translates_sources.h"

#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/translate/translate.h"
#include "support/app/service_locator.h"

namespace AppTranslatesSources {

std::optional<QString> overrideText(const QString &keyName)
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceOrneloBuildConfig>())
        return std::nullopt;
    const ServiceOrneloBuildConfig &service = locator.get<ServiceOrneloBuildConfig>();
    // A registered service may still hold no configuration; getBuildConfig is reached only once
    // there is one to read.
    if (!service.hasBuildConfig())
        return std::nullopt;
    return service.getBuildConfig().getTranslate(keyName);
}

std::optional<QString> tableText(const QString &keyName)
{
    ServiceLocator &locator = ServiceLocator::instance();
    // The check comes before get, which is called only for a registered table.
    if (!locator.isRegistered<Translate>())
        return std::nullopt;
    return locator.get<Translate>().getTranslate(keyName);
}

bool isDefaultUpperCase()
{
    // Without a design service the default design counts, whose "caps" is
    // absent: upper case.
    return DesignDetail::active().isDefaultUpperCase;
}

} // namespace AppTranslatesSources
