/*
 * Holds the one installed UI and supplies the logging default. Callers reach it through current(),
 * and install() swaps the object behind it.
 */
#include "support/libs/rest/request_ui.h"

#include "support/libs/logger/logger.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"RequestUi"_s;

std::shared_ptr<RequestUi> &installed()
{
    // Created on first use, so current() works before any install().
    static std::shared_ptr<RequestUi> ui = std::make_shared<RequestUi>();
    return ui;
}

} // namespace

// The default has no overlay to dismiss, so the cancel callback is dropped and never runs.
QString RequestUi::showProgress(bool isCancelable, std::function<void()>)
{
    // Shared by all instances, so keys stay distinct: "progress-1", "progress-2".
    static int counter = 0;
    const QString key = u"progress-"_s + QString::number(++counter);
    Logger::instance().log(LogLevel::Debug, kTag + u" show progress "_s + key
                                                + (isCancelable ? u" (cancellable)"_s : QString()));
    return key;
}

void RequestUi::hideProgress(const QString &key)
{
    Logger::instance().log(LogLevel::Debug, kTag + u" hide progress "_s + key);
}

void RequestUi::showErrorToast(const QString &text)
{
    Logger::instance().log(LogLevel::Debug, kTag + u" no window for the error toast: "_s + text);
}

void RequestUi::showErrorAlert(const QString &title, const QString &)
{
    Logger::instance().log(LogLevel::Debug, kTag + u" no window for the error alert: "_s + title);
}

// Fetch it anew for each use: install() releases the old object, and a kept reference may dangle.
RequestUi &RequestUi::current()
{
    return *installed();
}

void RequestUi::install(std::shared_ptr<RequestUi> ui)
{
    installed() = ui ? std::move(ui) : std::make_shared<RequestUi>();
}
