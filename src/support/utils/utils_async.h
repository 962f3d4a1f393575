#pragma once

#include <QCoro/QCoroTask>

// Runs a top-level task (a slot, a timer, a start-up step) that nobody awaits.
// An exception escaping it would otherwise be lost inside the task; here it is
// logged as "Unhandled error: ..." and reported.
void runDetached(QCoro::Task<void> task);

// The hook both the error handlers and runDetached use.
void reportUnhandledError(const QString &error, const QString &stackTrace);
