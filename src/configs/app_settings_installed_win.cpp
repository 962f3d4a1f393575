/*
 * Builds the path from an environment variable without checking that the file exists;
 * AppSettings::resolvePath() does that.
 */
#include "configs/app_settings_installed.h"

#include <QDir>

using namespace Qt::StringLiterals;

QString AppSettingsInstalled::path()
{
    const QString programData = qEnvironmentVariable("ProgramData");
    if (programData.isEmpty())
        return {};
    return QDir::fromNativeSeparators(programData) + u"/guest-display/guest-display.ini"_s;
}
