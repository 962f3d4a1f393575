#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class WidgetAppButton;
class WidgetDesignText;
class ToolsNavigatorRoute;
class EventBusSubscriberBase;
class ToolsEventBus;

struct WidgetAlertOptions {
    std::optional<QString> message{};
    QString debugMessage{};
    bool isError = false;
    // The main button's label; the accept text when absent.
    std::optional<QString> buttonText{};
    // A second button, closing the alert without a result.
    std::optional<QString> secondaryButtonText{};
    // Runs after the main button closed the alert.
    std::function<void()> onButtonTap{};
    // What the main button closes the alert with.
    QVariant onButtonTapResult{};
};

// The modal alert every part of the program tells the user things with. Each
// one is logged at error level when it is created, so every alert a guest or
// staff member saw is in the log file.
//
//     auto *alert = new WidgetAlert(title, {.message = text, .isError = true});
//     const QVariant answer = co_await alert->show();
class WidgetAlert final : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetAlert(const QString &title, WidgetAlertOptions options = {}, QWidget *parent = nullptr);
    ~WidgetAlert() override;

    // Opens the alert in a general dialog named "alert" and completes with
    // what it was closed with. The dialog owns the alert from here on.
    QCoro::Task<QVariant> show(bool isCancelable = true);
    // The same, handing back the route; nullptr without a navigator.
    ToolsNavigatorRoute *open(bool isCancelable = true);

    QString title() const { return m_title; }
    const WidgetAlertOptions &options() const { return m_options; }

    // Re-reads the design and the texts into the children in place.
    void rebuild();

    QSize sizeHint() const override;

    // The buttons' tap actions: the main one closes with onButtonTapResult
    // and then runs onButtonTap, the second one closes with nothing.
    QCoro::Task<void> _onMainTap();
    QCoro::Task<void> _onSecondaryTap();

private:
    void ensureSecondary(bool outlined);

    QString m_title;
    WidgetAlertOptions m_options;
    QVBoxLayout *m_layout = nullptr;
    WidgetDesignText *m_error = nullptr;
    WidgetDesignText *m_titleText = nullptr;
    WidgetDesignText *m_message = nullptr;
    WidgetAppButton *m_button = nullptr;
    QWidget *m_secondary = nullptr;
    int m_preferredWidth = 0;
    ToolsEventBus *m_bus = nullptr;
    std::shared_ptr<EventBusSubscriberBase> m_designSubscription;
};
