#pragma once

#include <QColor>
#include <QCoro/QCoroTask>

// Entry point of the support package.
class AppSupport final
{
public:
    static inline QColor color_flushbar_message = QColor(0x3C, 0xB6, 0x70);
    static inline QColor color_flushbar_error = QColor(0xE7, 0x4C, 0x3C);

    // Opens the key-value store; nothing may read storage before this.
    static QCoro::Task<void> init();
};
