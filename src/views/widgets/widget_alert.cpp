#include "views/widgets/widget_alert.h"

#include "support/utils/utils_accessible.h"
#include "views/order/order_style.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "views/widgets/widget_design_text.h"
#include "views/widgets/widget_general_dialog.h"

#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_button_secondary.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr int kTitleMaxLines = 8;
constexpr double kMessageWidth = 300; // .f
constexpr double kButtonHeight = 50;  // .h
// A long title wraps at this measure instead of stretching the alert across
// the screen; a short one keeps its own width.
constexpr double kTitleMeasure = 460; // .f

} // namespace

WidgetAlert::WidgetAlert(const QString &title, WidgetAlertOptions options, QWidget *parent)
    : QWidget(parent), m_title(title), m_options(std::move(options))
{
    logE(u"WidgetAlert: Создано окно ошибки. title["_s + (m_title.isEmpty() ? u"null"_s : m_title) + u"] message["_s +
         m_options.message.value_or(u"null"_s) + u"] debugMessage["_s + m_options.debugMessage + u"]"_s);
    setObjectName(u"WidgetAlert"_s);

    m_layout = new QVBoxLayout(this);
    m_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    if (m_options.isError)
        m_error = new WidgetDesignText(u"WidgetAlert_error"_s, WidgetDesignText::LineHeight::Style, this);
    m_titleText = new WidgetDesignText(u"WidgetAlert_title"_s, WidgetDesignText::LineHeight::Style, this);
    if (m_options.message)
        m_message = new WidgetDesignText(u"WidgetAlert_message"_s, WidgetDesignText::LineHeight::Style, this);
    m_button = new WidgetAppButton(
        m_options.buttonText.value_or(AppTranslatesText::toString(AppTranslates::alertAccept)), h(kButtonHeight),
        [this] { return _onMainTap(); }, this);
    m_button->setObjectName(u"WidgetAlert_button"_s);

    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ToolsEventBus>()) {
        m_bus = &locator.get<ToolsEventBus>();
        m_designSubscription =
            m_bus->subscribe<EventDesignUpdate>(this, [this](const EventDesignUpdate &) { rebuild(); });
    }
    rebuild();
}

WidgetAlert::~WidgetAlert()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (m_designSubscription && locator.isCreated<ToolsEventBus>() && &locator.get<ToolsEventBus>() == m_bus)
        m_bus->unsubscribe(m_designSubscription);
}

QCoro::Task<QVariant> WidgetAlert::show(bool isCancelable)
{
    return ToolsNavigator::waitFor(open(isCancelable));
}

ToolsNavigatorRoute *WidgetAlert::open(bool isCancelable)
{
    QPointer<WidgetAlert> self(this);
    ToolsNavigatorRoute *route = WidgetGeneralDialog::open(
        [self](QWidget *parent) -> QWidget * {
            if (!self)
                return nullptr;
            self->setParent(parent);
            return self.data();
        },
        u"alert"_s, isCancelable);
    // Without a window to show it in, nobody else will own it.
    if (!route && self && !self->parent())
        self->deleteLater();
    return route;
}

QCoro::Task<void> WidgetAlert::_onMainTap()
{
    // Copied: closing the dialog deletes this alert soon after.
    const auto onTap = m_options.onButtonTap;
    const QVariant result = m_options.onButtonTapResult;
    if (WidgetGeneralDialog *dialog = WidgetGeneralDialog::of(this)) {
        if (!dialog->route() || !dialog->route()->isActive())
            co_return;
        dialog->pop(result);
    }
    if (onTap)
        onTap();
}

QCoro::Task<void> WidgetAlert::_onSecondaryTap()
{
    if (WidgetGeneralDialog *dialog = WidgetGeneralDialog::of(this))
        dialog->pop();
    co_return;
}

void WidgetAlert::ensureSecondary(bool outlined)
{
    // Made once; a kind that no longer fits (an older alert rebuilt) is
    // swapped for the asked one.
    if (m_secondary && (qobject_cast<WidgetAppButtonSecondary *>(m_secondary) != nullptr) == outlined)
        return;
    if (m_secondary) {
        m_secondary->setObjectName(QString());
        m_secondary->hide();
        // It may be the sender of what led here.
        m_secondary->deleteLater();
    }
    const QString label = *m_options.secondaryButtonText;
    if (outlined)
        m_secondary = new WidgetAppButtonSecondary(
            label, QColor(), QColor(), h(kButtonHeight), [this] { return _onSecondaryTap(); }, this);
    else
        m_secondary = new WidgetAppButton(
            label, h(kButtonHeight), [this] { return _onSecondaryTap(); }, this);
    m_secondary->setObjectName(u"WidgetAlert_secondaryButton"_s);
}

void WidgetAlert::rebuild()
{
    const bool basic = configSwitch(true, false, false);

    // The head: the error label above the title, or below it in basic.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    QList<WidgetDesignText *> head;
    if (m_error)
        head << m_error;
    head << m_titleText;
    if (basic)
        std::reverse(head.begin(), head.end());

    const QMargins padding(qRound(w(32)), qRound(h(48)), qRound(w(32)), qRound(h(32)));
    m_layout->setContentsMargins(padding);
    m_layout->setSpacing(0);
    for (int i = 0; i < head.size(); ++i) {
        if (i > 0)
            m_layout->addSpacing(qRound(h(8)));
        m_layout->addWidget(head[i]);
    }

    if (WidgetDesignText *error = m_error) {
        // The small label must read on the alert's surface: where the
        // preset's muted role does not, it is made darker or lighter.
        const TextStyle style = textSwitch(&DesignConfigBasic::styleSmall14, &DesignConfigClassic::styleSmall14,
                                           &DesignConfigModern::styleSmall14);
        const QColor color =
            OrderStyle::readableOn(WidgetGeneralDialog::surfaceColor(),
                                   configSwitch([](const DesignConfigBasic &c) { return c.color101010; },
                                                [](const DesignConfigClassic &c) { return c.colorDark808080; },
                                                [](const DesignConfigModern &c) { return c.colorDark583030; }),
                                   OrderStyle::designPixels(style));
        // Centred under the centred title in every preset (the text's own
        // alignment): at the start it was left stranded beside a short title.
        error->set(AppTranslatesText::toString(AppTranslates::alertError), style, color,
                   configSwitch(std::optional<int>(600), std::optional<int>(600), std::optional<int>()));
    }

    {
        WidgetDesignText *title = m_titleText;
        const QColor color = configSwitch(
            [](const DesignConfigBasic &c) { return c.color101010; },
            [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
            [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
        title->set(AppTranslatesText::toUpperCaseIfDefault(m_title),
                   textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                              &DesignConfigModern::styleName42),
                   color, configSwitch(std::optional<int>(500), std::optional<int>(), std::optional<int>(800)));
        title->setMaxLines(kTitleMaxLines);
        title->setMaximumWidth(qRound(f(kTitleMeasure)));
    }

    int column = 0;
    for (const WidgetDesignText *text : std::as_const(head))
        column = std::max(column, std::min(text->maximumWidth(), text->naturalWidth()));

    if (WidgetDesignText *message = m_message) {
        const QColor color = configSwitch(
            [](const DesignConfigBasic &c) { return c.color101010; },
            [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
            [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
        message->set(*m_options.message,
                     textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                                &DesignConfigModern::styleMedium20),
                     color);
        const int boxWidth = qRound(f(kMessageWidth));
        message->setFixedWidth(boxWidth);
        m_layout->addSpacing(qRound(h(16)));
        m_layout->addWidget(message, 0, Qt::AlignHCenter);
        column = std::max(column, boxWidth);
    }

    // The label follows the texts' overrides, the height the display scale;
    // setting the height re-reads the design as well.
    m_button->setText(m_options.buttonText.value_or(AppTranslatesText::toString(AppTranslates::alertAccept)));
    m_button->setButtonHeight(h(kButtonHeight));
    m_layout->addSpacing(qRound(h(24)));
    m_layout->addWidget(m_button);
    column = std::max(column, m_button->sizeHint().width());

    if (m_options.secondaryButtonText) {
        // Outlined in every preset: two filled buttons of one colour left the
        // guest and the staff to guess which one goes ahead ("Да…" or
        // "Отмена"). The outline takes the message's ink, which reads on the
        // dialog surface in every preset and theme.
        ensureSecondary(true);
        if (auto *outlined = qobject_cast<WidgetAppButtonSecondary *>(m_secondary)) {
            const QColor ink = configSwitch(
                [](const DesignConfigBasic &c) { return c.color101010; },
                [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
                [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
            outlined->setColors(ink, ink);
            outlined->setButtonHeight(h(kButtonHeight));
        }
        m_layout->addSpacing(qRound(h(12)));
        m_layout->addWidget(m_secondary);
        column = std::max(column, m_secondary->sizeHint().width());
    }

    // The column is as wide as its widest child; the dialog keeps it within
    // the window.
    m_preferredWidth = column + padding.left() + padding.right();
    m_layout->invalidate();
    updateGeometry();
}

QSize WidgetAlert::sizeHint() const
{
    return {m_preferredWidth, heightForWidth(m_preferredWidth)};
}
