#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class WidgetAppField;
class WidgetAppButton;
class QLabel;

// Pairs this display with a terminal: staff type the terminal's connection
// code, confirm the restaurant it names, and the display subscribes to it.
class DialogConnect final : public QWidget
{
    Q_OBJECT
public:
    explicit DialogConnect(QWidget *parent = nullptr);
    ~DialogConnect() override;

    // Opens the dialog over the window (route "connect"). Staff may close it
    // only when it is cancelable; the first pairing must go through.
    static void show(bool isCancelable);
    using QWidget::show;
};
