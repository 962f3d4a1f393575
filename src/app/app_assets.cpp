/*
 * Hands configSwitch three fixed paths, in the order basic, classic, modern, and returns its
 * choice.
 */
#include "app/app_assets.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"

using namespace Qt::StringLiterals;

QString designedAsset()
{
    return configSwitch(u"assets/basic/image_promo.png"_s, u"assets/classic/image_promo.png"_s,
                        u"assets/modern/image_promo.png"_s);
}
