#pragma once

#include <QString>

#include <functional>
#include <memory>

// What the request framework shows a person: the busy overlay, the error
// toast and the error alert. The framework has no widgets; the view layer
// installs its implementation at start-up. Until then (and in tests without a
// window) the default only writes log lines.
class RequestUi
{
public:
    virtual ~RequestUi() = default;

    // Shows a modal busy overlay; returns its key. `onCancel` runs when the
    // user dismisses a cancellable overlay.
    virtual QString showProgress(bool isCancelable, std::function<void()> onCancel);
    virtual void hideProgress(const QString &key);
    virtual void showErrorToast(const QString &text);
    virtual void showErrorAlert(const QString &title, const QString &debugMessage);
    // True when showErrorAlert writes the alert's error line itself.
    virtual bool logsAlerts() const { return false; }

    static RequestUi &current();
    // None restores the logging default.
    static void install(std::shared_ptr<RequestUi> ui);
};
