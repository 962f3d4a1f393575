#include "views/service/staff_settings.h"

#include "app/services/service_payloads.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_navigator.h"
#include "views/service/dialog_connect.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/dialog_status.h"

using namespace Qt::StringLiterals;

namespace StaffSettings {

namespace {
// Shared by all calls and true from the moment one passes the early checks until its coroutine
// ends.
bool s_opening = false;
} // namespace

QCoro::Task<void> open()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ToolsNavigator>() || !locator.get<ToolsNavigator>().layer()) {
        logW(u"No window to open the settings in"_s);
        co_return;
    }
    if (s_opening)
        co_return;
    // A staff dialog already open is where the tap leads anyway.
    for (const ToolsNavigatorRoute *route : locator.get<ToolsNavigator>().routes()) {
        const QString name = route->name();
        if (name == u"settings_pin"_s || name == u"connect"_s || name == u"status"_s)
            co_return;
    }
    s_opening = true;
    // The PIN dialog may be left open for as long as staff like.
    struct Reset {
        ~Reset() { s_opening = false; }
    } reset;

    // Always the PIN: an empty one from the terminal is a PIN nobody can
    // type, not an open door to the unpairing.
    const bool accepted = co_await DialogSettingsPin::show();
    if (!accepted)
        co_return;
    if (di<ServicePayloads>().getData())
        DialogStatus::show();
    else
        DialogConnect::show(true);
}

} // namespace StaffSettings
