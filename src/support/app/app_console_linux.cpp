/*
 * An empty body, so callers need no platform check.
 */
#include "support/app/app_console.h"

void AppConsole::attachToParent() {}
