/*
 * Paints a veil over the whole widget with a centred card on it, showing either the waiting prompt
 * with a progress indicator or the thanks with a done mark and, if there are any, the earned
 * points. The constructor builds the children once; rebuild() then reads the current order, picks
 * the variant and pushes texts, styles, colours and sizes into those same children. The local
 * helpers pick styles and colours for the active design. Nothing here listens for changes, so a
 * new order state, design or display scale shows only after rebuild() runs again.
 */
#include "views/order/dialog_payment.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/utils/utils_accessible.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_general_dialog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// As the dialog frame's corners.
constexpr double kCardRadius = 8;
constexpr double kCardPadding = 32;  // .w and .h
constexpr double kCardGap = 16;      // .h between the parts of the card
constexpr double kWindowMargin = 24; // .w and .h: the card never touches the window's edge

// The size is still unscaled here; rebuild() passes the style through scaled(). rebuild() also
// dereferences the style's colour, so each branch has to set one.
TextStyle titleStyle()
{
    return configSwitch(
        [](const DesignConfigBasic &c) {
            TextStyle style = OrderStyle::withColor(c.styleName40, c.color101010);
            style.height = 1.0;
            return style;
        },
        [](const DesignConfigClassic &c) { return OrderStyle::withColor(c.styleName50, c.colorBasicD8D8D8); },
        [](const DesignConfigModern &c) {
            return OrderStyle::withColor(OrderStyle::withWeight(c.styleName42, 800),
                                         isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020);
        });
}

TextStyle messageStyle()
{
    return configSwitch(
        [](const DesignConfigBasic &c) {
            return OrderStyle::withColor(OrderStyle::withWeight(c.styleMedium20, 500), c.color101010);
        },
        [](const DesignConfigClassic &c) { return OrderStyle::withColor(c.styleMedium20, c.colorBasicD8D8D8); },
        [](const DesignConfigModern &c) {
            return OrderStyle::withColor(c.styleMedium20, isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020);
        });
}

// A style of the presets with its font size scaled for the display, as
// textSwitch gives it.
TextStyle scaled(TextStyle style)
{
    // A style without a font size counts as 14 before scaling. The parameter is a copy, so the
    // caller's style keeps its unscaled size.
    style.fontSize = f(style.fontSize.value_or(14));
    return style;
}

QColor accentColor()
{
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorGeneralFF6060);
}

QColor successColor()
{
    return configSwitch(&DesignConfigBasic::colorSuccess42AF00, &DesignConfigClassic::colorSuccess51CF5E,
                        &DesignConfigModern::colorSuccess027F00);
}

// Fills only the first "%s" and leaves a text without one unchanged. "Hi, %s!" with "Guest" finds
// the mark at 4, replaces 2 characters and gives "Hi, Guest!". The value is not searched again, so
// a "%s" inside a guest's name stays as typed.
QString firstFilled(QString text, const QString &value)
{
    const qsizetype at = text.indexOf(u"%s"_s);
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

// The card the texts lie on, in the dialog surface colour.
class PaymentCard final : public QWidget
{
public:
    explicit PaymentCard(QWidget *parent) : QWidget(parent) { setObjectName(u"DialogPayment_card"_s); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The corners outside the rounded shape stay unpainted, so the dialog's veil shows through
        // there.
        shape.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        painter.fillPath(shape, WidgetGeneralDialog::surfaceColor());
    }
};

} // namespace

DialogPaymentPointsLine::DialogPaymentPointsLine(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"DialogPayment_points"_s);
    // Fixed both ways: the layout gives the line exactly its sizeHint(), which set() has to
    // refresh.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DialogPaymentPointsLine::set(const QString &amount, const TextStyle &amountStyle, const QColor &amountColor,
                                  const QString &word, const TextStyle &wordStyle, const QColor &wordColor)
{
    m_amount = amount;
    m_word = word;
    m_amountFont = textStyleFont(amountStyle);
    m_wordFont = textStyleFont(wordStyle);
    m_amountColor = amountColor;
    m_wordColor = wordColor;
    // Measured with the fonts assigned above, so those assignments must come first. The taller of
    // the two runs decides the line's height.
    m_height = std::max(DesignedDetail::paintedLineHeight(amountStyle, m_amountFont),
                        DesignedDetail::paintedLineHeight(wordStyle, m_wordFont));
    UtilsAccessible::setName(this, text());
    // The size hint follows the texts and fonts, so the layout has to ask for it again; update()
    // alone would repaint at the old size.
    updateGeometry();
    update();
}

QSize DialogPaymentPointsLine::sizeHint() const
{
    // The space is measured in the word's font, joined to the word just as paintEvent() draws it;
    // the two must stay alike or the text would be cut or off centre.
    const double width = QFontMetricsF(m_amountFont).horizontalAdvance(m_amount) +
                         QFontMetricsF(m_wordFont).horizontalAdvance(u' ' + m_word);
    // Rounded up so a fraction of a pixel is not clipped: 40.3 + 61.5 = 101.8 gives 102.
    return {qCeil(width), qCeil(m_height)};
}

void DialogPaymentPointsLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF amountMetrics(m_amountFont);
    const QFontMetricsF wordMetrics(m_wordFont);
    // One baseline for both runs, the taller run centred in the line.
    const double ascent = std::max(amountMetrics.ascent(), wordMetrics.ascent());
    const double descent = std::max(amountMetrics.descent(), wordMetrics.descent());
    // With a height of 30, an ascent of 18 and a descent of 6 the baseline lies at (30 - 24) / 2 +
    // 18 = 21.
    const double baseline = (height() - ascent - descent) / 2 + ascent;
    const double amountWidth = amountMetrics.horizontalAdvance(m_amount);
    const double start = (width() - amountWidth - wordMetrics.horizontalAdvance(u' ' + m_word)) / 2;
    painter.setFont(m_amountFont);
    painter.setPen(m_amountColor);
    painter.drawText(QPointF(start, baseline), m_amount);
    painter.setFont(m_wordFont);
    painter.setPen(m_wordColor);
    painter.drawText(QPointF(start + amountWidth, baseline), u' ' + m_word);
}

DialogPayment::DialogPayment(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"DialogPayment"_s);
    auto *outer = new QVBoxLayout(this);
    m_card = new PaymentCard(this);
    // The alignment keeps the card at its own size in the middle; without it the card would
    // stretch over the whole overlay.
    outer->addWidget(m_card, 0, Qt::AlignCenter);

    m_cardLayout = new QVBoxLayout(m_card);
    m_title = new WidgetOrderText(m_card);
    m_title->setObjectName(u"DialogPayment_title"_s);
    m_title->setMaxLines(2);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_message = new WidgetOrderText(m_card);
    m_message->setObjectName(u"DialogPayment_message"_s);
    m_message->setMaxLines(0);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_points = new DialogPaymentPointsLine(m_card);
    m_done = new WidgetAppIcon(u"assets/icons/promo_done.svg"_s, kMarkSize, m_card);
    m_done->setObjectName(u"DialogPayment_done"_s);
    m_progressBox = new QWidget(m_card);
    m_progressBox->setObjectName(u"DialogPayment_progressBox"_s);
    auto *progressLayout = new QVBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progress = new WidgetAppProgressIndicator(m_progressBox);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);

    // The order of these calls is the order from top to bottom. Hidden children take no room in
    // the layout, so both variants share this one list.
    m_cardLayout->addWidget(m_title);
    m_cardLayout->addWidget(m_message);
    m_cardLayout->addWidget(m_points, 0, Qt::AlignHCenter);
    m_cardLayout->addWidget(m_done, 0, Qt::AlignHCenter);
    m_cardLayout->addWidget(m_progressBox);

    // Last, since it uses the layouts and every child created above.
    rebuild();
}

// The children are deleted by their Qt parent, so nothing is left to free here.
DialogPayment::~DialogPayment() = default;

void DialogPayment::rebuild()
{
    const Order &order = OrderStyle::currentOrder();
    m_paid = order.isPayed();
    const qint64 earned = order.loyalty.orderPointsEarned;
    // Points need a paid order, at least one point earned and a known client; otherwise the line
    // is hidden.
    const bool showPoints = m_paid && earned >= 1 && order.client.has_value();

    m_veil = WidgetGeneralDialog::veilColor();
    const int margin = qRound(w(kWindowMargin));
    layout()->setContentsMargins(margin, qRound(h(kWindowMargin)), margin, qRound(h(kWindowMargin)));
    m_cardLayout->setContentsMargins(qRound(w(kCardPadding)), qRound(h(kCardPadding)), qRound(w(kCardPadding)),
                                     qRound(h(kCardPadding)));
    m_cardLayout->setSpacing(qRound(h(kCardGap)));
    m_card->setMinimumWidth(qRound(f(kMinCardWidth)));
    m_card->update();

    const TextStyle title = titleStyle();
    const TextStyle message = messageStyle();
    const AppTranslates titleKey =
        m_paid ? AppTranslates::dialogPaymentSuccessTitle : AppTranslates::dialogPaymentTitle;
    m_title->set(AppTranslatesText::toUpperCaseIfDefault(titleKey), scaled(title), *title.color);

    QString text;
    if (!m_paid) {
        text = AppTranslatesText::toString(AppTranslates::dialogPaymentMessage);
    } else if (order.client && !order.client->name.isEmpty()) {
        text = firstFilled(AppTranslatesText::toString(AppTranslates::dialogPaymentSuccessMessageClientName),
                           order.client->name);
    } else {
        text = AppTranslatesText::toString(AppTranslates::dialogPaymentSuccessMessageAnonym);
    }
    const TextStyle messageScaled = scaled(message);
    m_message->set(text, messageScaled, *message.color);

    if (showPoints) {
        TextStyle amount = messageScaled;
        // The amount is drawn at 1.2 times the message size, which is already scaled: 20 becomes
        // 24, 30 becomes 36. Calling scaled() on it again would scale it twice.
        amount.fontSize = messageScaled.fontSize.value_or(f(20)) * 24.0 / 20.0;
        amount.height = 1.1;
        m_points->set(u"+"_s + QString::number(earned), amount, accentColor(),
                      AppTranslatesText::pluralBonus(earned).toLower(), messageScaled, *message.color);
    }
    // When hidden, the line still holds the texts of its last set(), so visibility alone tells
    // whether points apply.
    m_points->setVisible(showPoints);

    m_done->setIconSize(f(kMarkSize));
    m_done->setColor(successColor());
    m_done->setVisible(m_paid);
    // As tall as the done mark that takes its place, so this part of the card keeps its height
    // when the payment goes through. The mark and the box are never shown together.
    m_progressBox->setFixedHeight(qRound(f(kMarkSize)));
    m_progress->rebuild();
    m_progressBox->setVisible(!m_paid);
    update();
}

void DialogPayment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A parent paints before its children, so the veil ends up behind the card.
    painter.fillRect(rect(), m_veil);
}
