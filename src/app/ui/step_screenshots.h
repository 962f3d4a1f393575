#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;
class EventBusSubscriberBase;

// Writes a picture of the window after each new guest context, once it has
// settled (counters come to rest), and whenever the owner asks for one
// (the link-loss state coming up), numbered in order: step-001.png, ... For
// the demo run without a display server, for README pictures, and for a
// run watched from outside: each picture's log line says what it shows.
class StepScreenshots final : public QObject
{
    Q_OBJECT
public:
    // Longer than the counters of the order summary take to come to rest.
    static constexpr int kSettleMs = 2500;
    // Enough for a widget just shown to be laid out; what it shows does not
    // move.
    static constexpr int kSoonMs = 200;

    StepScreenshots(QWidget *window, QString dir, QObject *parent = nullptr);
    ~StepScreenshots() override;

    int written() const { return m_count; }
    // What the window shows, appended to each picture's log line.
    void setDescribe(std::function<QString()> describe) { m_describe = std::move(describe); }
    // A picture in a moment, besides the ones after contexts.
    void captureSoon();

private:
    void _capture();

    QPointer<QWidget> m_window;
    QString m_dir;
    QTimer m_settle;
    QTimer m_soon;
    int m_count = 0;
    std::function<QString()> m_describe;
    std::shared_ptr<EventBusSubscriberBase> m_subscription;
};
