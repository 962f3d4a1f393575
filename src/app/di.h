#pragma once

#include <QCoro/QCoroTask>

// Fills the registry. Every service is a lazy singleton: nothing is built
// here, only on first lookup.
QCoro::Task<void> setupSupportDI();
QCoro::Task<void> setupDI();
