/*
 * Supplies the product's fixed identifiers, with the password taken from the settings table.
 */
#include "configs/config_product.h"

#include "configs/app_settings.h"

using namespace Qt::StringLiterals;

QString ConfigProduct::componentKey() const
{
    return u"guest-screen-app"_s;
}

QString ConfigProduct::authRealm() const
{
    return u"master"_s;
}

QString ConfigProduct::authUsername() const
{
    return u"guest-screen-app"_s;
}

QString ConfigProduct::authPassword() const
{
    // Read at each call, so a later load() or set() takes effect.
    return AppSettings::instance().authPassword();
}
