#include "app/ui/guest_application.h"

#include "support/utils/utils_async.h"
#include "support/utils/utils_stack_trace.h"

#include <exception>

using namespace Qt::StringLiterals;

GuestApplication::GuestApplication(int &argc, char **argv) : QApplication(argc, argv) {}

GuestApplication::~GuestApplication() = default;

bool GuestApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportUnhandledError(QString::fromUtf8(e.what()), currentStackTrace());
    } catch (...) {
        reportUnhandledError(u"unknown exception"_s, currentStackTrace());
    }
    // The event counts as not handled; the loop goes on with the next one.
    return false;
}
