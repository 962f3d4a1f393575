#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QWidget;

// The body of one notification: a full-width bar of the colour with the text
// centred on it in white. A tap on it closes the notification.
struct BuildText {
    QString text;
    QColor color;

    static constexpr int kFontPixelSize = 16;
    static constexpr double kLineHeight = 1.5;

    QWidget *buildWidget(std::function<void()> close, QWidget *parent) const;
};

// Short notifications at the top of the window. Each stays for the display
// time or until it is tapped; several stack from the top down.
class ToolsFlushbar final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsFlushbar)
public:
    static constexpr std::chrono::milliseconds kDisplayTime{7000};
    static constexpr std::chrono::milliseconds kAnimationDuration{250};

    ToolsFlushbar();
    ~ToolsFlushbar() override;

    // The layer the notifications are shown in. Only the band the
    // notifications take catches taps; the rest of the window stays live.
    void attach(QWidget *layer);
    QWidget *layer() const { return m_layer; }

    // How long a notification stays (tests shorten it).
    void setDisplayTime(std::chrono::milliseconds time) { m_displayTime = time; }
    std::chrono::milliseconds displayTime() const { return m_displayTime; }

    // Returns the notification's body, or nullptr when there is no layer.
    QWidget *show(const QString &text, const QColor &color);
    QWidget *showError(const QString &text);
    QWidget *showMessage(const QString &text);

    // Notifications on screen, the leaving ones included.
    QList<QWidget *> notifications() const;

Q_SIGNALS:
    void notificationClosed(QWidget *body);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Toast {
        QPointer<QWidget> body;
        bool leaving = false;
    };
    void close(QWidget *body);
    void relayout();
    QList<Toast>::iterator find(QWidget *body);

    QPointer<QWidget> m_layer;
    QList<Toast> m_toasts;
    std::chrono::milliseconds m_displayTime = kDisplayTime;
};
