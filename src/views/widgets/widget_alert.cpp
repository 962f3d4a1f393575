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
#include "views/widgets/widget_general_dialog.h"

#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_button_secondary.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr int kTitleMaxLines = 8;
constexpr double kMessageWidth = 300; // .f
constexpr double kButtonHeight = 50;  // .h
// A long title wraps at this measure instead of stretching the alert across
// the screen; a short one keeps its own width.
constexpr double kTitleMeasure = 460; // .f

// A text drawn in a design text style: its own line height, a line limit
// with an ellipsis, and a natural width of its longest unwrapped line.
class AlertText final : public QWidget
{
public:
    AlertText(const QString &objectName, QWidget *parent) : QWidget(parent)
    {
        setObjectName(objectName);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void set(const QString &text, const TextStyle &style, const QColor &color, Qt::Alignment alignment,
             std::optional<int> weight, int maxLines = 0)
    {
        QFont font = textStyleFont(style);
        if (weight)
            font.setWeight(QFont::Weight(*weight));
        m_text = text;
        m_color = color;
        m_alignment = alignment;
        m_maxLines = maxLines;
        m_lineHeight = style.height ? *style.height * font.pixelSize() : QFontMetricsF(font).height();
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
        UtilsAccessible::setName(this, text);
        m_cacheWidth = -1;
        updateGeometry();
        update();
    }

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    Qt::Alignment alignment() const { return m_alignment; }

    int naturalWidth() const
    {
        const QFontMetricsF metrics(font());
        double widest = 0;
        for (const QString &line : m_text.split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return int(std::ceil(widest)) + 1;
    }

    bool hasHeightForWidth() const override { return true; }
    // A layout wider than the box (a long line elsewhere in the dialog) asks
    // at its own width; the text still wraps at the box's.
    int heightForWidth(int width) const override
    {
        return int(std::ceil(lines(std::min(width, maximumWidth())).size() * m_lineHeight));
    }
    QSize sizeHint() const override
    {
        // A box narrower than the text (a fixed message width, a capped
        // title) is as tall as the lines it wraps to there.
        const int width = std::min(naturalWidth(), maximumWidth());
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, int(std::ceil(m_lineHeight))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_color);
        p.setFont(font());
        double y = 0;
        for (const QString &line : lines(width())) {
            p.drawText(QRectF(0, y, width(), m_lineHeight), int(m_alignment | Qt::AlignVCenter), line);
            y += m_lineHeight;
        }
    }

private:
    // The lines at this width, the last one cut with an ellipsis when the
    // text needs more than the limit.
    const QStringList &lines(int width) const
    {
        if (width == m_cacheWidth)
            return m_cache;
        m_cacheWidth = width;
        m_cache.clear();
        // The layout breaks lines only at the Unicode line separator.
        QString text = m_text;
        text.replace(u'\n', QChar::LineSeparator);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(std::max(1, width));
        layout.endLayout();
        const int count = layout.lineCount();
        const int shown = m_maxLines > 0 ? std::min(count, m_maxLines) : count;
        for (int i = 0; i < shown; ++i) {
            const QTextLine line = layout.lineAt(i);
            if (i == shown - 1 && shown < count) {
                const QString rest = text.mid(line.textStart()).simplified();
                m_cache << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
            } else {
                m_cache << text.mid(line.textStart(), line.textLength()).trimmed();
            }
        }
        return m_cache;
    }

    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maxLines = 0;
    double m_lineHeight = 0;
    mutable int m_cacheWidth = -1;
    mutable QStringList m_cache;
};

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
        m_error = new AlertText(u"WidgetAlert_error"_s, this);
    m_titleText = new AlertText(u"WidgetAlert_title"_s, this);
    if (m_options.message)
        m_message = new AlertText(u"WidgetAlert_message"_s, this);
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
    QList<QWidget *> head;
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

    if (auto *error = static_cast<AlertText *>(m_error)) {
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
        error->set(AppTranslatesText::toString(AppTranslates::alertError), style,
                   // Centred under the centred title in every preset: at the
                   // start it was left stranded beside a short title.
                   color, Qt::AlignHCenter,
                   configSwitch(std::optional<int>(600), std::optional<int>(600), std::optional<int>()));
    }

    {
        auto *title = static_cast<AlertText *>(m_titleText);
        const QColor color = configSwitch(
            [](const DesignConfigBasic &c) { return c.color101010; },
            [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
            [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
        title->set(AppTranslatesText::toUpperCaseIfDefault(m_title),
                   textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                              &DesignConfigModern::styleName42),
                   color, Qt::AlignHCenter,
                   configSwitch(std::optional<int>(500), std::optional<int>(), std::optional<int>(800)),
                   kTitleMaxLines);
        title->setMaximumWidth(qRound(f(kTitleMeasure)));
    }

    int column = 0;
    for (QWidget *widget : std::as_const(head))
        column = std::max(column, std::min(widget->maximumWidth(), static_cast<AlertText *>(widget)->naturalWidth()));

    if (auto *message = static_cast<AlertText *>(m_message)) {
        const QColor color = configSwitch(
            [](const DesignConfigBasic &c) { return c.color101010; },
            [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
            [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
        message->set(*m_options.message,
                     textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                                &DesignConfigModern::styleMedium20),
                     color, Qt::AlignHCenter, std::nullopt);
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
