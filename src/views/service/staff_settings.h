#pragma once

#include <QCoro/QCoroTask>

// Where the settings icon leads staff: the PIN first, then pairing when the
// display is unpaired, else the pairing's status.
namespace StaffSettings {

// The whole way from a tap on the icon. A second tap while the first is
// still on its way does nothing.
QCoro::Task<void> open();

} // namespace StaffSettings
