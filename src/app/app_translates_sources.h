#pragma once

#include <QString>

#include <optional>

// Where AppTranslates looks a key up. Reads the build configuration service,
// the translation table and the design service through the registry; each
// source that is not there yet simply gives nothing.
namespace AppTranslatesSources {
std::optional<QString> overrideText(const QString &keyName);
std::optional<QString> tableText(const QString &keyName);
bool isDefaultUpperCase();
} // namespace AppTranslatesSources
