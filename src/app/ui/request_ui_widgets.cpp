/*
 * Forwards the request framework's calls for progress, toasts and alerts to the shared tools,
 * which are looked up through di() at each call. A progress key travels out as decimal text and is
 * parsed back when the overlay is to go.
 */
#include "app/ui/request_ui_widgets.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools/tools_progress_indicator.h"
#include "views/widgets/widget_alert.h"

using namespace Qt::StringLiterals;

QString RequestUiWidgets::showProgress(bool isCancelable, std::function<void()> onCancel)
{
    return QString::number(di<ToolsProgressIndicator>().show(isCancelable, std::move(onCancel)));
}

void RequestUiWidgets::hideProgress(const QString &key)
{
    bool ok = false;
    const ToolsProgressIndicator::Key value = key.toULongLong(&ok);
    // Text that is not an unsigned number, an empty key included, leaves ok false and hides
    // nothing.
    if (ok)
        di<ToolsProgressIndicator>().hideLater(value);
}

void RequestUiWidgets::showErrorToast(const QString &text)
{
    di<ToolsFlushbar>().showError(text);
}

void RequestUiWidgets::showErrorAlert(const QString &title, const QString &debugMessage)
{
    // The alert logs itself; the navigator owns it once opened.
    auto *alert = new WidgetAlert(title, {.debugMessage = debugMessage, .isError = true});
    // A refused alert has no other owner, so it is freed here.
    if (!alert->open())
        delete alert;
}
