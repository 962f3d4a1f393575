#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

// The "Figma" block of the debug screen: the link to the frame to lay over
// the display, loaded as it is typed, and the switch that lays it over.
class WidgetDebugFigma final : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetDebugFigma(QWidget *parent = nullptr);

    QLineEdit *linkField() const { return m_link; }
    QCheckBox *enabledSwitch() const { return m_enabled; }

private:
    QLineEdit *m_link = nullptr;
    QCheckBox *m_enabled = nullptr;
};
