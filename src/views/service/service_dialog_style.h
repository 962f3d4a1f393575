#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>

#include <optional>

// The looks the three staff dialogs share, per preset.
namespace ServiceDialogStyle {

// The dialog title: as the alert's.
TextStyle titleStyle();
QColor titleColor();
std::optional<int> titleWeight();
// Explanations under the title.
TextStyle messageStyle();
QColor textColor();
// The error line under a code.
TextStyle errorStyle();
QColor errorColor();
// The code field's hint and its line at rest.
QColor hintColor();
QColor lineColor();

} // namespace ServiceDialogStyle
