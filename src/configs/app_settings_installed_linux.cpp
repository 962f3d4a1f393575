/*
 * Gives an empty path, so AppSettings::resolvePath() skips the installed-file step.
 */
#include "configs/app_settings_installed.h"

QString AppSettingsInstalled::path()
{
    return {};
}
