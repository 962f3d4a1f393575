/*
 * Draws a fixed-height card with a greeting, an invitation whose numbers stand out in colour, and
 * an optional QR code beside them. rebuild() reads the current order and the style, decides
 * whether there is anything to show, fills the child widgets and stores the colours and styles
 * that fitting and painting use later. _fitTexts() then picks the font sizes for the space left.
 * It runs after each rebuild that shows the card and on every resize, and returns early when its
 * stored inputs have not changed.
 */
#include "views/home/widget_anonym.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "views/home/home_style.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_barcode.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// The registration test comes first, so the service is looked up only once it is known to be
// registered.
bool hasContext()
{
    return ServiceLocator::instance().isRegistered<ServiceAppContext>() &&
           di<ServiceAppContext>().payload().has_value();
}

} // namespace

// The equal stretches above and below the texts keep them vertically centred. rebuild() comes last
// because it works on the children created here.
WidgetAnonym::WidgetAnonym(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetAnonym"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_texts = new QWidget(this);
    auto *texts = new QVBoxLayout(m_texts);
    texts->setContentsMargins(0, 0, 0, 0);
    m_greeting = new WidgetOrderText(m_texts);
    m_greeting->setObjectName(u"WidgetAnonym_greeting"_s);
    m_greeting->setAlignment(Qt::AlignCenter);
    m_loyalty = new QLabel(m_texts);
    m_loyalty->setObjectName(u"WidgetAnonym_loyalty"_s);
    m_loyalty->setTextFormat(Qt::RichText);
    m_loyalty->setWordWrap(true);
    m_loyalty->setAlignment(Qt::AlignCenter);
    texts->addStretch(1);
    texts->addWidget(m_greeting);
    texts->addWidget(m_loyalty);
    texts->addStretch(1);
    m_row->addWidget(m_texts, 1);
    rebuild();
}

QList<WidgetAnonym::Span> WidgetAnonym::styledSpans(const QString &text)
{
    static const QRegularExpression digits(u"\\d+"_s);
    QList<Span> spans;
    // `from` is the end of the last digit run. "Save 10% on 3 cups" gives "Save ", "10", "% on ",
    // "3", " cups", and joining the spans gives the text back. A number such as "7.5" becomes
    // three spans, with the point left in the plain colour.
    qsizetype from = 0;
    for (auto it = digits.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > from)
            spans.append({text.mid(from, match.capturedStart() - from), false});
        spans.append({match.captured(), true});
        from = match.capturedEnd();
    }
    // The tail after the last run. A text without digits becomes one plain span here, and an empty
    // text gives no spans.
    if (from < text.size())
        spans.append({text.mid(from), false});
    return spans;
}

void WidgetAnonym::rebuild()
{
    const Order &order = OrderStyle::currentOrder();
    const Loyalty &loyalty = order.loyalty;
    const QString greeting = AppTranslatesText::toUpperCaseIfDefault(loyalty.anonymousGreetingText);
    const QString invitation = AppTranslatesText::toUpperCaseIfDefault(loyalty.anonymousLoyaltyText);
    // A known guest gets their own card instead.
    m_empty = !hasContext() || order.client.has_value() || (greeting.isEmpty() && invitation.isEmpty());
    // The children and stored texts keep their old values here; the next rebuild that has
    // something to show overwrites them before they are used.
    if (m_empty) {
        setFixedHeight(0);
        hide();
        return;
    }
    setFixedHeight(int(std::lround(h(kHeight))));
    // paintEvent() draws with this stored colour, so a new theme shows only after a rebuild.
    m_background = HomeStyle::cardBackground();
    const int padding = int(std::lround(HomeStyle::cardPadding()));
    m_row->setContentsMargins(padding, int(std::lround(h(16))), padding, int(std::lround(h(16))));
    m_row->setSpacing(int(std::lround(w(16))));

    m_textColor = HomeStyle::messageText();
    m_greetingStyle = HomeStyle::messageStyle();
    m_loyaltyStyle = HomeStyle::nameStyle();
    m_greetingText = greeting;
    m_invitationText = invitation;
    // Visibility is set before _fitTexts(), which counts the invitation only if it is not hidden.
    m_greeting->setVisible(!greeting.isEmpty());
    m_loyalty->setVisible(!invitation.isEmpty());
    if (!invitation.isEmpty()) {
        QPalette palette = m_loyalty->palette();
        palette.setColor(QPalette::WindowText, m_textColor);
        m_loyalty->setPalette(palette);
        QString html;
        const QString accent = HomeStyle::accent().name();
        const QString plain = m_textColor.name();
        // Each piece is escaped, so a "<" or "&" in the invitation is shown as text and not read
        // as markup. The colours are part of the HTML, so a new accent also counts as a changed
        // text below.
        for (const Span &span : styledSpans(invitation))
            html +=
                u"<span style=\"color:%1\">%2</span>"_s.arg(span.isDigits ? accent : plain, span.text.toHtmlEscaped());
        if (m_loyalty->text() != html)
            m_loyalty->setText(html);
    }

    // The code is made when its widget is created: new data, new widget.
    const QString qrData = loyalty.anonymousQrData;
    if (qrData != m_qrData || (m_qr && qrData.isEmpty())) {
        // Deleting the widget also takes it out of the row, and pointers obtained earlier from
        // qr() are then no longer valid.
        delete m_qr;
        m_qr = nullptr;
        m_qrData = qrData;
        if (!qrData.isEmpty()) {
            m_qr = new WidgetBarcode(qrData, u"qr"_s, f(kQrSize), this);
            m_qr->setObjectName(u"WidgetAnonym_qr"_s);
            m_row->addWidget(m_qr, 0, Qt::AlignVCenter);
        }
    }
    // Runs even for a kept code, since the scale may have changed. Where h and f return their
    // argument unchanged, room is 208 - 32 = 176 and the code stays at 168.
    if (m_qr) {
        // No taller than the card leaves room for.
        const double room = h(kHeight) - 2 * h(16);
        m_qr->setCodeSize(std::min(f(kQrSize), room));
    }
    show();
    // Called after margins, spacing and code size are set, because the fit reads all three. A
    // rebuild need not cause a resize event.
    _fitTexts();
    update();
}

namespace {

// Letter spacing shrinks with the font, which keeps the proportions. The style is a copy, so the
// caller's full-size style stays intact for the next attempt.
TextStyle scaledStyle(TextStyle style, double scale)
{
    if (style.fontSize)
        *style.fontSize *= scale;
    if (style.letterSpacing)
        *style.letterSpacing *= scale;
    return style;
}

// Whether every word of `text` fits on a line `width` wide.
bool wordsFit(const QString &text, const TextStyle &style, int width)
{
    if (text.isEmpty())
        return true;
    const QFontMetricsF metrics(textStyleFont(style));
    const QStringList words = text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    return std::all_of(words.cbegin(), words.cend(),
                       [&](const QString &word) { return metrics.horizontalAdvance(word) <= width; });
}

} // namespace

void WidgetAnonym::_fitTexts()
{
    if (m_empty)
        return;
    const QMargins margins = m_row->contentsMargins();
    // The column width is worked out by hand from the code's size hint, without waiting for the
    // layout to place it: 600 wide with margins of 20, spacing 16 and a code of 168 leaves 600 -
    // 40 - 184 = 376.
    const int qrWidth = m_qr ? m_qr->sizeHint().width() + m_row->spacing() : 0;
    const int width = this->width() - margins.left() - margins.right() - qrWidth;
    const int room = height() - margins.top() - margins.bottom();
    const int spacing = m_texts->layout()->spacing();
    // Styles and colour change with the preset and theme; the text with the order.
    const bool same = width == m_fitWidth && room == m_fitRoom && m_fitGreeting == m_greetingText &&
                      m_fitLoyalty == m_loyalty->text() && m_fitGreetingStyle == m_greetingStyle &&
                      m_fitLoyaltyStyle == m_loyaltyStyle && m_fitColor == m_textColor;
    if (same)
        return;
    m_fitWidth = width;
    m_fitRoom = room;
    m_fitGreeting = m_greetingText;
    m_fitLoyalty = m_loyalty->text();
    m_fitGreetingStyle = m_greetingStyle;
    m_fitLoyaltyStyle = m_loyaltyStyle;
    m_fitColor = m_textColor;
    const bool withGreeting = !m_greetingText.isEmpty();
    // isVisibleTo() asks whether the label itself is hidden, so the answer is right even while the
    // card is not yet on screen.
    const bool withLoyalty = !m_loyalty->text().isEmpty() && m_loyalty->isVisibleTo(this);
    constexpr double kSmallest = 0.5;
    constexpr double kStep = 0.05;
    // Lines break between words only: a word wider than the column would be
    // split ("ПРИВЕТСТВЕ…") or cut by the card's edge. On a narrow column
    // (the square screen beside the QR code) each text shrinks below the
    // usual smallest size until its longest word fits, on its own, so the
    // smaller greeting is not dragged down with the invitation's long word.
    const auto wordLimit = [width](const QString &text, const TextStyle &style) {
        // Goes down in steps of 0.05 and stops at about 0.05, so the loop ends even if no size
        // fits.
        double limit = 1;
        while (limit > kStep && !wordsFit(text, scaledStyle(style, limit), width))
            limit -= kStep;
        return limit;
    };
    double greetingLimit = 1;
    double loyaltyLimit = 1;
    double scale = 1;
    // Before the card has a usable size nothing is measured and the scale stays 1; a later resize
    // brings the real width.
    if (width > 0 && room > 0) {
        greetingLimit = wordLimit(m_greetingText, m_greetingStyle);
        loyaltyLimit = wordLimit(m_invitationText, m_loyaltyStyle);
        // Clears the line cap an earlier fit may have left, which could distort the heights
        // measured below.
        m_greeting->setMaxLines(0);
        // Tries 1, 0.95 and so on down to about 0.55, taking the first scale at which the heights
        // fit. A text with a lower word limit keeps that limit: at scale 0.8, a greeting limited
        // to 0.6 is measured at 0.6 and the invitation at 0.8.
        for (; scale > kSmallest; scale -= kStep) {
            int need = 0;
            if (withGreeting) {
                m_greeting->set(m_greetingText, scaledStyle(m_greetingStyle, std::min(scale, greetingLimit)),
                                m_textColor);
                need += m_greeting->heightForWidth(width);
            }
            if (withLoyalty) {
                m_loyalty->setFont(textStyleFont(scaledStyle(m_loyaltyStyle, std::min(scale, loyaltyLimit))));
                need += m_loyalty->heightForWidth(width) + (withGreeting ? spacing : 0);
            }
            if (need <= room)
                break;
        }
        // If nothing fitted, the repeated subtraction may end slightly below 0.5. Clamping it
        // makes the comparison that sets the line cap hold.
        scale = std::max(scale, kSmallest);
    }
    m_textScale = std::min({scale, greetingLimit, loyaltyLimit});
    // At the smallest size a text that still does not fit is cut with "…"
    // rather than by the card's edge.
    m_greeting->setMaxLines(scale <= kSmallest ? 3 : 0);
    // Applied again because the loop may have last measured a larger scale than the one chosen.
    m_greeting->set(m_greetingText, scaledStyle(m_greetingStyle, std::min(scale, greetingLimit)), m_textColor);
    const QFont font = textStyleFont(scaledStyle(m_loyaltyStyle, std::min(scale, loyaltyLimit)));
    if (m_loyalty->font() != font)
        m_loyalty->setFont(font);
}

void WidgetAnonym::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fitTexts();
}

QSize WidgetAnonym::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_empty ? 0 : int(std::lround(h(kHeight)))};
}

// The minimum width of 0 lets a narrow column squeeze the card below its preferred width; the
// texts then shrink to suit.
QSize WidgetAnonym::minimumSizeHint() const
{
    return {0, m_empty ? 0 : int(std::lround(h(kHeight)))};
}

void WidgetAnonym::paintEvent(QPaintEvent *)
{
    if (m_empty)
        return;
    QPainter painter(this);
    HomeStyle::paintCard(painter, QRectF(rect()), m_background);
}
