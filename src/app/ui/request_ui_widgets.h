#pragma once

#include "support/libs/rest/request_ui.h"

// What the request framework shows, drawn in the window: the busy overlay,
// the error toast and the error alert.
class RequestUiWidgets final : public RequestUi
{
public:
    QString showProgress(bool isCancelable, std::function<void()> onCancel) override;
    void hideProgress(const QString &key) override;
    void showErrorToast(const QString &text) override;
    void showErrorAlert(const QString &title, const QString &debugMessage) override;
    // WidgetAlert logs every alert it shows.
    bool logsAlerts() const override { return true; }
};
