#pragma once

#include <QString>

// The current call stack as text, one frame per line, for "Unhandled error"
// entries and crash reports. Empty where the platform offers none.
QString currentStackTrace(int skipFrames = 1);
