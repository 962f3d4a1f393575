/*
 * Returns the restart exit code and starts nothing itself.
 */
#include "support/app/app_restart.h"

int AppRestart::replaceProcess(const std::string & /*program*/, const std::vector<std::string> & /*arguments*/)
{
    return kExitRestart;
}
