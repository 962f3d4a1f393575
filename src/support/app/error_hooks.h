#pragma once

#include <QString>

// Process-wide hooks for errors nothing else handled: Qt's critical and fatal
// messages and uncaught C++ exceptions are logged as "Unhandled error: ..."
// with a stack trace and reach the crash reporter. Escaping coroutine
// exceptions go the same way through runDetached (utils_async.h).
namespace ErrorHooks {
void install();
} // namespace ErrorHooks
