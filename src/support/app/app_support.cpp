/*
 * Completes once the storage tool has finished its own init(); ToolsStorage must be registered
 * before this runs, or the lookup throws.
 */
#include "support/app/app_support.h"

#include "support/app/service_locator.h"
#include "support/tools/tools_storage.h"

QCoro::Task<void> AppSupport::init()
{
    co_await di<ToolsStorage>().init();
}
