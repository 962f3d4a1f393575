// The staff dialogs in the gallery: pairing, the settings PIN and the
// pairing's status, each with and without its error line, over the veil as
// the window shows them.

#include "app/app_translates.h"
#include "app/models/root_payload.h"
#include "app/services/service_rabbit.h"
#include "support/app/service_locator.h"
#include "views/gallery/gallery.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/service/dialog_connect.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/dialog_status.h"
#include "views/service/staff_guard.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// The veil over the whole window with the dialog page on it.
class VeiledDialog final : public QWidget
{
public:
    // The builder makes the dialog's content inside the page. The veil is this widget's own
    // background, so the page has to be its child to lie on top of it.
    VeiledDialog(const WidgetGeneralDialog::ContentBuilder &builder, bool isCancelable, QWidget *parent)
        : QWidget(parent)
    {
        // The veil colour is only a palette entry; auto-fill is what makes Qt paint it.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, WidgetGeneralDialog::veilColor());
        setPalette(palette);
        m_page = new WidgetGeneralDialog(builder, isCancelable, WidgetGeneralDialog::kTopReserve, this);
    }

protected:
    // There is no layout here, so the page is sized by hand. Without this override it would keep
    // its initial geometry while the veil grew around it.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_page->setGeometry(rect());
    }

private:
    // Owned by this widget as its parent. resizeEvent() uses it unchecked, which holds because the
    // constructor sets it.
    WidgetGeneralDialog *m_page = nullptr;
};

// The builder captures the code by value: the parameter is a reference and may be gone by the time
// the builder runs.
QWidget *connectState(QWidget *parent, const QString &code, bool isError, bool isCancelable)
{
    return new VeiledDialog(
        [code, isError](QWidget *host) -> QWidget * {
            auto *dialog = new DialogConnect(host);
            dialog->field()->lineEdit()->setText(code);
            dialog->setError(isError);
            return dialog;
        },
        isCancelable, parent);
}

// Builds the PIN dialog in a chosen state of the guard. isError presses accept, and isLocked only
// prepares the earlier wrong tries, so a locked image needs both.
QWidget *pinState(QWidget *parent, const QString &typed, bool isError, bool isLocked = false)
{
    return new VeiledDialog(
        [typed, isError, isLocked](QWidget *host) -> QWidget * {
            // Each image starts from no wrong tries; the locked one from four
            // and a fifth typed here,
            // on a clock that stands still so it shows the full 30 s.
            ServiceLocator::instance().unregister<StaffGuard>();
            // Asked for only after the old guard is unregistered, so the clock and the tries below
            // go to the guard that replaces it.
            StaffGuard &guard = StaffGuard::instance();
            // Read once and captured by value; reading the time inside the lambda would let the
            // countdown move between images.
            const StaffGuard::TimePoint now = guard.now();
            guard.setClock([now] { return now; });
            // Counting from 1 makes one call fewer than the limit: with a limit of five, i runs
            // from 1 to 4. The last wrong try is left to the accept below, so the lock comes about
            // through the dialog itself.
            if (isLocked)
                for (int i = 1; i < StaffGuard::kWrongTriesBeforeLock; ++i)
                    guard.onWrongPin();
            // Made after the guard is prepared, so the dialog starts from the tries already
            // counted.
            auto *dialog = new DialogSettingsPin(host);
            dialog->input()->insert(typed);
            // The error comes from the dialog's own handling of the typed digits and is not set by
            // hand as in connectState(). The result is dropped on purpose.
            if (isError)
                (void)dialog->_onAcceptTap();
            return dialog;
        },
        true, parent);
}

// Fills just the terminal's id and name and the restaurant's name; the rest of the payload keeps
// its defaults.
RootPayload samplePayload(const QString &restaurant)
{
    RootPayload payload;
    payload.payload.terminalInfo.terminal.id = u"5"_s;
    payload.payload.terminalInfo.terminal.name = u"Касса у входа"_s;
    payload.payload.terminalInfo.restaurant.name = restaurant;
    return payload;
}

QWidget *statusState(QWidget *parent, const QString &restaurant)
{
    return new VeiledDialog(
        [restaurant](QWidget *host) -> QWidget * { return new DialogStatus(samplePayload(restaurant), host); }, true,
        parent);
}

// Shared by the pairing and unpairing questions. The restaurant's name is put into the message,
// and trimming removes blanks left at either end of the filled text.
QWidget *confirmState(QWidget *parent, AppTranslates title, AppTranslates message, AppTranslates accept,
                      const QString &restaurant)
{
    // Everything is captured by value, and the texts are looked up inside the builder, so they
    // follow the language in force when the dialog is built.
    return new VeiledDialog(
        [=](QWidget *host) -> QWidget * {
            return new WidgetAlert(
                AppTranslatesText::toString(title),
                {.message = AppTranslatesText::fill(AppTranslatesText::toString(message), {restaurant}).trimmed(),
                 .buttonText = AppTranslatesText::toString(accept),
                 .secondaryButtonText = AppTranslatesText::toString(AppTranslates::buttonCancel)},
                host);
        },
        true, parent);
}

// The status while the link is down: the line as a real outage writes it.
QWidget *statusLinkLostState(QWidget *parent)
{
    return new VeiledDialog(
        [](QWidget *host) -> QWidget * {
            auto *dialog = new DialogStatus(samplePayload(u"Центральный"_s), host);
            // Stopped before the line is written, so that no later tick can replace the fixed
            // text.
            dialog->linkTimer()->stop();
            // Fixed durations of 125 s, which is 2 min 5 s, and 42 s keep the text the same from
            // run to run.
            dialog->linkLine()->set(DialogStatus::linkText(int(ServiceRabbit::LinkState::reconnecting),
                                                           std::chrono::seconds(125), std::chrono::seconds(42)),
                                    OrderStyle::modifierStyle(), WidgetGeneralDialog::inkColor());
            // Shown explicitly, since setting the text is not relied on to make the line visible.
            dialog->linkLine()->show();
            return dialog;
        },
        true, parent);
}

// Has static storage, so the lambdas below can use it without capturing it.
const QString kLongRestaurant = u"Ресторан «Полынь и мята» на Большой Садовой улице"_s;

} // namespace

// Hands the gallery a builder for each state. The states do not depend on their order here,
// because the PIN ones reset the guard themselves.
void registerGalleryService()
{
    // The one pairing state that cannot be cancelled, drawn with an empty field.
    Gallery::addScreenState(u"service_connect"_s,
                            [](QWidget *parent) { return connectState(parent, QString(), false, false); });
    Gallery::addScreenState(u"service_connect_code"_s,
                            [](QWidget *parent) { return connectState(parent, u"ЖК-4815"_s, false, true); });
    Gallery::addScreenState(u"service_connect_error"_s,
                            [](QWidget *parent) { return connectState(parent, u"ЖК-4815"_s, true, true); });
    Gallery::addScreenState(u"service_connect_confirm"_s, [](QWidget *parent) {
        return confirmState(parent, AppTranslates::connectConfirmTitle, AppTranslates::connectConfirmMessage,
                            AppTranslates::connectConfirmAccept, kLongRestaurant);
    });

    Gallery::addScreenState(u"service_pin"_s, [](QWidget *parent) { return pinState(parent, QString(), false); });
    Gallery::addScreenState(u"service_pin_typed"_s, [](QWidget *parent) { return pinState(parent, u"12"_s, false); });
    Gallery::addScreenState(u"service_pin_error"_s, [](QWidget *parent) { return pinState(parent, u"123"_s, true); });

    // Both flags are set: the prepared tries stop one short of the lock, and accepting these
    // digits supplies the last.
    Gallery::addScreenState(u"service_pin_locked"_s,
                            [](QWidget *parent) { return pinState(parent, u"1234"_s, true, true); });

    Gallery::addScreenState(u"service_status"_s, [](QWidget *parent) { return statusState(parent, u"Центральный"_s); });
    Gallery::addScreenState(u"service_status_long_name"_s,
                            [](QWidget *parent) { return statusState(parent, kLongRestaurant); });
    Gallery::addScreenState(u"service_status_link_lost"_s, [](QWidget *parent) { return statusLinkLostState(parent); });
    Gallery::addScreenState(u"service_disconnect_confirm"_s, [](QWidget *parent) {
        return confirmState(parent, AppTranslates::disconnectTitle, AppTranslates::disconnectMessage,
                            AppTranslates::disconnectAccept, u"Центральный"_s);
    });
}
