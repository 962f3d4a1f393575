#pragma once

#include <QString>
#include <QWidget>

// Names for screen readers. The Windows build's Qt has no accessibility
// support (MinGW-w64's UI Automation headers do not compile with Qt 6.8, see
// scripts/windows-sdk), so there the name is not kept: the one place that
// knows it.
class UtilsAccessible final
{
public:
    static void setName(QWidget *widget, const QString &name)
    {
#if QT_CONFIG(accessibility)
        widget->setAccessibleName(name);
#else
        Q_UNUSED(widget);
        Q_UNUSED(name);
#endif
    }
};
