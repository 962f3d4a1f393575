#pragma once

#include <QString>

// The settings file that the system's installer puts in place, for a program
// started without --settings; empty where the installer names its file itself.
//
// Windows: %ProgramData%\guest-display\guest-display.ini, the MSI's, so the
// logon task and staff who start the program by hand from a command prompt
// read the same file. Linux: none (the package's unit passes --settings).
//
// One source per system: app_settings_installed_linux.cpp, app_settings_installed_win.cpp.
namespace AppSettingsInstalled {

QString path();

} // namespace AppSettingsInstalled
