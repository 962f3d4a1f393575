#include "views/service/dialog_connect.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/root_payload.h"
#include "app/services/pairing.h"
#include "app/services/service_auth.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_payloads.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "support/utils/utils_async.h"
#include "views/service/dialog_status.h"
#include "views/service/service_dialog_style.h"
#include "views/service/staff_guard.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_design_text.h"
#include "views/widgets/widget_digit_keypad.h"
#include "views/widgets/widget_general_dialog.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtMath>

#include <functional>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// The accept button's result; a string, so that _confirm() can tell it by its type.
const QString kConfirmed = u"true"_s;

// Registration is tested first, so get() is not asked for a navigator nobody registered. Alerts
// and the status dialog are opened only when this holds.
bool isNavigatorMounted()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ToolsNavigator>() && locator.get<ToolsNavigator>().layer();
}

} // namespace

DialogConnect::DialogConnect(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"DialogConnect"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    m_title = new WidgetDesignText(u"DialogConnect_title"_s, WidgetDesignText::LineHeight::Uncut, this);
    m_title->setMaxLines(kTitleMaxLines);
    m_message = new WidgetDesignText(u"DialogConnect_message"_s, WidgetDesignText::LineHeight::Uncut, this);

    m_field = new WidgetAppField({}, this);
    m_field->setObjectName(u"DialogConnect_field"_s);
    // The code is free text, sent as typed.
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this, &DialogConnect::onCodeChanged);
    connect(m_field, &WidgetAppField::submitted, this, [this] {
        if (m_button->isEnabled())
            m_button->tap();
    });

    m_keypad = new WidgetDigitKeypad(h(kKeyHeight), this);
    m_keypad->setTarget(m_field->lineEdit());

    m_error = new WidgetDesignText(u"DialogConnect_error"_s, WidgetDesignText::LineHeight::Uncut, this);
    m_button = new WidgetAppButton(
        AppTranslatesText::toString(AppTranslates::dialogConnectButton), h(kButtonHeight),
        [this] { return _onConnectTap(); }, this);
    m_button->setObjectName(u"DialogConnect_button"_s);

    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ToolsEventBus>()) {
        m_bus = &locator.get<ToolsEventBus>();
        m_designSubscription =
            m_bus->subscribe<EventDesignUpdate>(this, [this](const EventDesignUpdate &) { rebuild(); });
    }
    if (locator.isRegistered<ServiceDisplayScale>())
        locator.get<ServiceDisplayScale>().addListener(this, [this] { rebuild(); });

    rebuild();
    setFocusProxy(m_field);
}

DialogConnect::~DialogConnect()
{
    ServiceLocator &locator = ServiceLocator::instance();
    // The locator may hold another bus by now, or none. m_bus is used only while it is the very
    // one subscribed to, since otherwise it may point at a bus that is gone.
    if (m_designSubscription && locator.isCreated<ToolsEventBus>() && &locator.get<ToolsEventBus>() == m_bus)
        m_bus->unsubscribe(m_designSubscription);
    if (locator.isCreated<ServiceDisplayScale>())
        locator.get<ServiceDisplayScale>().removeListener(this);
}

void DialogConnect::show(bool isCancelable)
{
    ToolsNavigatorRoute *route = WidgetGeneralDialog::open(
        [](QWidget *parent) -> QWidget * { return new DialogConnect(parent); }, u"connect"_s, isCancelable);
    if (!route)
        return;
    // The first pairing stays until it went through; a dialog opened by staff
    // on a paired display, or one whose pairing was kept although connecting
    // failed, goes once nobody touches it.
    StaffGuard::closeWhenIdle(route, [isCancelable] {
        // Read when the condition is called, not when the dialog opens: a first pairing starts
        // without data and gives false, then true once _onConnectTap() has stored the payload.
        ServiceLocator &locator = ServiceLocator::instance();
        return isCancelable || (locator.isRegistered<ServicePayloads>() && locator.get<ServicePayloads>().getData());
    });
    // Staff start typing at once.
    if (auto *dialog = qobject_cast<WidgetGeneralDialog *>(route->content()))
        if (QWidget *content = dialog->content())
            content->setFocus();
}

void DialogConnect::setError(bool isError)
{
    if (m_isError == isError)
        return;
    m_isError = isError;
    rebuild();
}

void DialogConnect::onCodeChanged()
{
    // Set directly and not through setError(), which returns early when there was no error: the
    // button has to follow the text on each change.
    m_isError = false;
    rebuild();
}

void DialogConnect::rebuild()
{
    const int padding = qRound(w(32));
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->setContentsMargins(padding, qRound(h(48)), padding, qRound(h(32)));
    setMinimumWidth(qRound(f(kMinWidth)));

    // Deletes only the layout items; the widgets belong to the dialog and are added again below.
    // Without this the items would pile up with each key typed, and the old spacings would outlive
    // a change of scale.
    while (layout->count() > 0)
        delete layout->takeAt(0);

    m_title->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::dialogConnectTitle),
                 ServiceDialogStyle::titleStyle(), ServiceDialogStyle::titleColor(), ServiceDialogStyle::titleWeight());
    m_message->set(AppTranslatesText::toString(AppTranslates::dialogConnectMessage), ServiceDialogStyle::messageStyle(),
                   ServiceDialogStyle::textColor());

    // Starts from the field's present options, so those not set here are kept.
    WidgetAppField::Options options = m_field->options();
    options.hint = AppTranslatesText::toString(AppTranslates::dialogConnectFieldHint);
    options.inputStyle = ServiceDialogStyle::messageStyle();
    options.inputStyle.color = ServiceDialogStyle::textColor();
    options.hintStyle = ServiceDialogStyle::messageStyle();
    options.hintStyle.color = ServiceDialogStyle::hintColor();
    options.lineColor = ServiceDialogStyle::lineColor();
    options.linePadding = QMargins(0, qRound(h(8)), 0, 0);
    m_field->setOptions(options);

    // The line keeps its height while empty, so the button does not jump
    // when the error comes and goes.
    m_error->set(m_isError ? AppTranslatesText::toString(AppTranslates::dialogConnectErrorCode) : QString(),
                 ServiceDialogStyle::errorStyle(), ServiceDialogStyle::errorColor());
    const TextStyle errorStyle = ServiceDialogStyle::errorStyle();
    // Rounded up, so a fractional line height does not cut the text.
    m_error->setFixedHeight(qCeil(DesignedDetail::paintedLineHeight(errorStyle, textStyleFont(errorStyle))));

    m_keypad->setKeyHeight(h(kKeyHeight));
    m_keypad->setSpacing(qRound(h(8)));
    m_keypad->setFixedWidth(qRound(f(kKeypadWidth)));
    m_keypad->setColors(ServiceDialogStyle::lineColor(), ServiceDialogStyle::textColor());

    m_button->setText(AppTranslatesText::toString(AppTranslates::dialogConnectButton));
    m_button->setButtonHeight(h(kButtonHeight));
    // The only check made here is that the code is not empty; whether it is right is known from
    // the answer to the request.
    m_button->setEnabled(!m_field->text().isEmpty());
    m_button->rebuild();

    layout->addWidget(m_title);
    layout->addSpacing(qRound(h(16)));
    layout->addWidget(m_message);
    layout->addSpacing(qRound(h(24)));
    layout->addWidget(m_field);
    layout->addSpacing(qRound(h(8)));
    layout->addWidget(m_error);
    layout->addSpacing(qRound(h(8)));
    layout->addWidget(m_keypad, 0, Qt::AlignHCenter);
    layout->addSpacing(qRound(h(24)));
    layout->addWidget(m_button);
    updateGeometry();
}

QCoro::Task<void> DialogConnect::_onConnectTap()
{
    const QString code = m_field->text();
    if (code.isEmpty())
        co_return;
    // The tap moved the focus to the button. Back to the field: after a
    // rejected code, or under an alert that closes, staff go on typing.
    m_field->setFocus(Qt::OtherFocusReason);
    QPointer<DialogConnect> self(this);

    ServiceAuth &auth = di<ServiceAuth>();
    if (!auth.isContainsToken()) {
        const ResponseDetails<AuthData> token = co_await auth.getNewToken(true);
        if (token.isSkipped()) {
            logI(u"Token request cancelled"_s);
            co_return;
        }
        if (token.isError) {
            const QString text = ServiceAuth::errorText(token);
            logE(u"Failed get new token: "_s + text);
            CrashReporter::captureException(u"Failed get new token: "_s + text);
            // Staff are waiting at the dialog: tell them it was the sign-in.
            if (self && isNavigatorMounted())
                (new WidgetAlert(AppTranslatesText::toString(AppTranslates::authErrorTitle),
                                 {.debugMessage = text, .isError = true}))
                    ->open();
            co_return;
        }
        if (!self)
            co_return;
    }

    // Named, not temporaries inside the co_await: GCC 12 destroys such
    // temporaries twice.
    const std::function<void()> onNotFound = [self] {
        if (self)
            self->setError(true);
    };
    QCoro::Task<ResponseDetails<RootPayload>> request = Pairing::requestPayload(code, true, onNotFound);
    const ResponseDetails<RootPayload> payload = co_await std::move(request);
    if (!self || payload.isError || !payload.data)
        co_return;

    QCoro::Task<bool> confirmation = _confirm(*payload.data);
    const bool confirmed = co_await std::move(confirmation);
    if (!self || !confirmed)
        co_return;

    di<ServicePayloads>().setData(*payload.data);
    const ResponseDetails<ConnectResponse> connected = co_await di<ServiceTerminals>().sendConnect();
    if (connected.isError) {
        // The pairing is kept; the home screen's sequence, which retries,
        // connects with it. The dialog stays for staff to read the alert.
        di<ServiceTerminals>().handOverLink(u"Failed connect to terminals"_s, ServiceTerminals::errorText(connected));
        co_return;
    }
    if (!connected.data)
        co_return; // unpaired meanwhile
    // The listener is up: subscribe whether or not the dialog is still there
    // (staff may have walked away and it closed), or the display would
    // listen and never receive the terminal's context.
    runDetached(_subscribe());
    if (!self || !isNavigatorMounted())
        co_return;
    di<ToolsNavigator>().clearBackStack();
    DialogStatus::show();
}

// Taken by value: the coroutine keeps its own copy across the wait, where a reference could
// outlive its source.
QCoro::Task<bool> DialogConnect::_confirm(RootPayload payload)
{
    // trimmed() drops a space that an empty restaurant name may leave at either end.
    const QString message = AppTranslatesText::fill(AppTranslatesText::toString(AppTranslates::connectConfirmMessage),
                                                    {payload.payload.terminalInfo.restaurant.name})
                                .trimmed();
    auto *alert = new WidgetAlert(AppTranslatesText::toString(AppTranslates::connectConfirmTitle),
                                  {.message = message,
                                   .buttonText = AppTranslatesText::toString(AppTranslates::connectConfirmAccept),
                                   .secondaryButtonText = AppTranslatesText::toString(AppTranslates::buttonCancel),
                                   .onButtonTapResult = kConfirmed});
    ToolsNavigatorRoute *route = alert->open();
    StaffGuard::closeWhenIdle(route);
    // Any answer but the accept button's counts as a refusal. The type is tested along with the
    // text because QVariant(true).toString() is also "true", so the text alone would not tell the
    // two apart.
    const QVariant answer = co_await ToolsNavigator::waitFor(route);
    // A tap outside closes with true (not the text): that is no consent.
    co_return answer.typeId() == QMetaType::QString &&answer.toString() == kConfirmed;
}

QCoro::Task<void> DialogConnect::_subscribe()
{
    const ResponseDetails<TaskResponse> subscribed = co_await di<ServiceTerminals>().sendSubscribe(true);
    if (subscribed.isError)
        di<ServiceTerminals>().handOverLink(u"Failed subscribe to updates"_s, ServiceTerminals::errorText(subscribed));
}
