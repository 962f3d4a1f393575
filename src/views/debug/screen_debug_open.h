#pragma once

#include "support/libs/debug/debug_payload.h"

// The ways into the diagnostic screens; each asks DebugAccess for staff
// first, except where a screen already behind it was opened that way.
namespace ScreenDebugOpen {

// The long press on the debug icon: the PIN, then the debug screen.
void openDebugScreen();
// The data viewer for a payload (the PIN already given).
void openData(const DebugPayload &payload);
// The logs screen with the debug screen's filters (opened from it).
void openLogs();

// What the home screen's icon shows: the terminal id, the terminal's
// configuration and the guest context, credentials masked and phone and
// card numbers cut to their last four digits.
DebugPayload homePayload();

} // namespace ScreenDebugOpen
