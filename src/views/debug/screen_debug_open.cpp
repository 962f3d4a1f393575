/*
 * Opens the diagnostic pages through the navigator and collects the home screen's state for the
 * data viewer. openDebugScreen() asks for the PIN itself, while openData() and openLogs() need a
 * session already open, so their callers go through DebugAccess::ensureStaff() first. The pages
 * are pushed from detached coroutines, so callers neither wait nor get a result.
 */
#include "views/debug/screen_debug_open.h"

#include "app/libs/ornelo_core/ui/screen_debug.h"
#include "app/services/service_app_context.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_navigator.h"
#include "support/utils/utils_async.h"
#include "support/utils/utils_redaction.h"
#include "views/debug/debug_access.h"
#include "views/debug/screen_debug_data.h"
#include "views/debug/screen_logs.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace ScreenDebugOpen {

namespace {
// A registered navigator is not enough: without a layer there is nowhere to put a page.
bool hasWindow()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ToolsNavigator>() && locator.get<ToolsNavigator>().layer();
}

QCoro::Task<void> _openDebugScreen()
{
    if (!hasWindow())
        co_return;
    // The window is checked before this, so no PIN is asked for in vain. The search for an open
    // route comes after it, because the stack can change while the dialog is up.
    if (!co_await DebugAccess::instance().ensureStaff())
        co_return;
    // Already open: the press leads there.
    for (const ToolsNavigatorRoute *route : di<ToolsNavigator>().routes())
        if (route->name() == u"ScreenDebug"_s)
            co_return;
    co_await di<ToolsNavigator>().pushSliding(new ScreenDebug);
}
QCoro::Task<void> _push(QWidget *page)
{
    co_await di<ToolsNavigator>().push(page);
}
} // namespace

void openDebugScreen()
{
    runDetached(_openDebugScreen());
}

void openData(const DebugPayload &payload)
{
    // Does nothing, without a message, if the session has run out since the PIN was entered.
    if (!hasWindow() || !DebugAccess::instance().isSessionOpen())
        return;
    runDetached(_push(new ScreenDebugData(payload)));
}

void openLogs()
{
    if (!hasWindow() || !DebugAccess::instance().isSessionOpen())
        return;
    runDetached(_push(new ScreenLogs({u"Request"_s, u"ToolsStorage"_s, QString()})));
}

DebugPayload homePayload()
{
    DebugPayload payload(u"ScreenHomeState"_s);
    ServiceLocator &locator = ServiceLocator::instance();
    // Services may be missing. Each key is put regardless, with JSON null for an absent value, so
    // the viewer shows the gap.
    const bool terminals = locator.isRegistered<ServiceTerminals>();
    payload.put(u"terminalId"_s,
                terminals ? QJsonValue(locator.get<ServiceTerminals>().getTerminalId()) : QJsonValue());
    std::optional<TerminalConfigData> config;
    if (terminals)
        config = locator.get<ServiceTerminals>().configData();
    // Redacted before it enters the payload, because the viewer can export what it holds to a
    // plain text file and the clipboard.
    payload.put(u"config"_s, config ? UtilsRedaction::json(config->toJsonWithoutPin()) : QJsonValue());
    std::optional<AppContext> context;
    if (locator.isRegistered<ServiceAppContext>())
        context = locator.get<ServiceAppContext>().payload();
    payload.put(u"context"_s, context ? UtilsRedaction::json(context->toJson()) : QJsonValue(), AppContext::keyOrderAt);
    return payload;
}

} // namespace ScreenDebugOpen
