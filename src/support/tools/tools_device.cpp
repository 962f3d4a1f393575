/*
 * Each call does nothing but log its reason, so the order of calls does not matter.
 */
#include "support/tools/tools_device.h"

#include "support/libs/logger/logger.h"

using namespace Qt::StringLiterals;

void ToolsDevice::lockScreenLandscape()
{
    logD(u"landscape is fixed by the panel's mounting"_s);
}

void ToolsDevice::setStatusBarDark()
{
    logD(u"no status bar on this platform"_s);
}
