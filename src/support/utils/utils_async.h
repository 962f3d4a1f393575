#pragma once

#include <QCoro/QCoroTask>

// Runs a top-level task (a slot, a timer, a start-up step) that nobody awaits.
// An exception escaping it would otherwise be lost inside the task; here it is
// logged as "Unhandled error: ..." and reported.
void runDetached(QCoro::Task<void> task);

// How many tasks started by runDetached have not finished yet; the program
// waits for them (a bounded while) before it tears its services down.
int detachedTasksRunning();

// The hook both the error handlers and runDetached use.
void reportUnhandledError(const QString &error, const QString &stackTrace);
