#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;
class EventBusSubscriberBase;

// Writes a picture of the window after each new guest context, once it has
// settled (counters come to rest), numbered in order: step-001.png, ... For
// the demo run without a display server and for README pictures.
class StepScreenshots final : public QObject
{
    Q_OBJECT
public:
    // Longer than the counters of the order summary take to come to rest.
    static constexpr int kSettleMs = 2500;

    StepScreenshots(QWidget *window, QString dir, QObject *parent = nullptr);
    ~StepScreenshots() override;

    int written() const { return m_count; }

private:
    void _capture();

    QPointer<QWidget> m_window;
    QString m_dir;
    QTimer m_settle;
    int m_count = 0;
    std::shared_ptr<EventBusSubscriberBase> m_subscription;
};
