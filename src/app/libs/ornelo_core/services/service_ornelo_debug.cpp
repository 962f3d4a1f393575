/*
 * Keeps the debug settings in the key-value store and reads them from there on each call, so no
 * copy here can fall behind. Some setters also act at once: the log file switch goes on to
 * updateLogger(), and a change to any slow request value hands all three to the HTTP interceptor.
 * The one setting held in memory is isDebugLocked, which bars isDebugEnabled() from the store
 * until it is cleared.
 */
#include "app/libs/ornelo_core/services/service_ornelo_debug.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/libs/rest/compact_log_interceptor.h"
#include "support/tools/tools_storage.h"

using namespace Qt::StringLiterals;

bool ServiceOrneloDebug::isDebugEnabled()
{
    // Returning before di<>() lets this be asked while the store is not registered yet.
    if (isDebugLocked)
        return false;
    return di<ToolsStorage>().getBool(kKeyDebugEnabled, false);
}

void ServiceOrneloDebug::setDebugEnabled()
{
    di<ToolsStorage>().putBool(kKeyDebugEnabled, true);
}

bool ServiceOrneloDebug::isUseDefaultConfig()
{
    return di<ToolsStorage>().getBool(kKeyUseDefaultConfig);
}

void ServiceOrneloDebug::setUseDefaultConfig(bool value)
{
    di<ToolsStorage>().putBool(kKeyUseDefaultConfig, value);
}

bool ServiceOrneloDebug::isSavedLogsInFile()
{
    // A switch never touched follows the platform: on Windows, which keeps no
    // journal, the file is the only log there is.
    const std::optional<QString> stored = di<ToolsStorage>().getStringNullable(kKeyCachedLogsInFile);
    // Reading the raw text tells "never stored" from "stored as false", which getBool() with a
    // fixed default could not. Stored text other than "true" counts as off.
    return stored ? *stored == u"true"_s : kLogFileByDefault;
}

QCoro::Task<void> ServiceOrneloDebug::switchSavedLogsInFile()
{
    // Read before the write, because afterwards isSavedLogsInFile() would already give the new
    // value. Where the platform default is on, the first switch therefore stores false.
    const bool value = !isSavedLogsInFile();
    di<ToolsStorage>().putBool(kKeyCachedLogsInFile, value);
    co_await updateLogger(value);
}

QCoro::Task<void> ServiceOrneloDebug::syncLogFile()
{
    // The checks run left to right: get() is reached only once the store is known to be
    // registered.
    ServiceLocator &locator = ServiceLocator::instance();
    // Before the store is open (a test's bare window) there is no switch to read.
    if (!locator.isRegistered<ToolsStorage>() || !locator.get<ToolsStorage>().isOpen())
        co_return;
    co_await updateLogger(isSavedLogsInFile());
}

bool ServiceOrneloDebug::isSlowRequests()
{
    return di<ToolsStorage>().getBool(kKeySlowRequests);
}

void ServiceOrneloDebug::setSlowRequests(bool value)
{
    // The store must be written first, since updateSlowRequests() takes its values from there and
    // not from the argument.
    di<ToolsStorage>().putBool(kKeySlowRequests, value);
    updateSlowRequests();
}

QString ServiceOrneloDebug::getSlowRequestsUrl()
{
    return di<ToolsStorage>().getString(kKeySlowRequestsUrl);
}

void ServiceOrneloDebug::setSlowRequestsUrl(const QString &text)
{
    di<ToolsStorage>().putString(kKeySlowRequestsUrl, text);
    updateSlowRequests();
}

QString ServiceOrneloDebug::getSlowRequestsMs()
{
    return di<ToolsStorage>().getString(kKeySlowRequestsMs);
}

void ServiceOrneloDebug::setSlowRequestsMs(const QString &text)
{
    di<ToolsStorage>().putString(kKeySlowRequestsMs, text);
    updateSlowRequests();
}

void ServiceOrneloDebug::updateSlowRequests()
{
    // Address and delay go on as the stored text; they are neither parsed nor checked here.
    CompactLogInterceptor::applySlowRequestSettings(isSlowRequests(), getSlowRequestsUrl(), getSlowRequestsMs());
}

QString ServiceOrneloDebug::getDebugUrl()
{
    return di<ToolsStorage>().getString(kKeyDebugUrl);
}

QString ServiceOrneloDebug::getDebugSecret()
{
    return di<ToolsStorage>().getString(kKeyDebugSecret);
}

void ServiceOrneloDebug::setDebugUrlAndSecret(const QString &url, const QString &secret)
{
    di<ToolsStorage>().putString(kKeyDebugUrl, url);
    di<ToolsStorage>().putString(kKeyDebugSecret, secret);
}

void ServiceOrneloDebug::removeDebugUrlAndSecret()
{
    di<ToolsStorage>().remove(kKeyDebugUrl);
    di<ToolsStorage>().remove(kKeyDebugSecret);
}
