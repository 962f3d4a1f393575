/*
 * Stacks a message line, an input and a coloured line, and keeps them in step with one Options
 * value. The setters change m_options and call rebuild(), which passes texts, styles and colours
 * to the children and decides whether the message has to fade. A focus change takes a shorter way:
 * the event filter on the input recolours the line alone. The typed text lives in the line edit,
 * not in the options, so a rebuild leaves it as it is.
 */
#include "views/widgets/designed/widget_app_field.h"

#include "app/app_translates.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_app_divider.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

TextStyle messageStyle()
{
    return textSwitch(&DesignConfigBasic::styleSmall12, &DesignConfigClassic::styleSmall12,
                      &DesignConfigModern::styleSmall14);
}

QColor errorColor()
{
    return configSwitch(&DesignConfigBasic::colorErrorFF1E1E, &DesignConfigClassic::colorErrorD15555,
                        &DesignConfigModern::colorError7F0000);
}

} // namespace

// The message line: right-aligned, one line, drawn at the fade's opacity. It
// keeps its height while hidden so that the input does not jump.
class WidgetAppFieldMessage final : public QWidget
{
public:
    explicit WidgetAppFieldMessage(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"WidgetAppField_message"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void set(const QString &text, const TextStyle &style, const QColor &color)
    {
        m_text = text;
        m_style = style;
        m_color = color;
        setFont(textStyleFont(style));
        // Depends on the style and not on the text, so an empty message takes the same room as a
        // full one. The font has to be set first, as it is measured here.
        setFixedHeight(qCeil(DesignedDetail::paintedLineHeight(style, font())));
        update();
    }

    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    double opacity() const { return m_opacity; }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_opacity <= 0 || m_text.isEmpty())
            return;
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.setFont(font());
        painter.setPen(m_color);
        // A message that is too wide loses its beginning; its end stays at the right edge.
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideLeft, width());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shown);
    }

private:
    QString m_text;
    TextStyle m_style;
    QColor m_color;
    double m_opacity = 0;
};

// The input: no frame, no padding, no fill, text centred, and its own hint in
// the hint style (QLineEdit's placeholder could only use the input's font).
class WidgetAppFieldInput final : public QLineEdit
{
public:
    explicit WidgetAppFieldInput(WidgetAppField *field) : QLineEdit(field)
    {
        setObjectName(u"WidgetAppField_input"_s);
        setFrame(false);
        setTextMargins(0, 0, 0, 0);
        setContentsMargins(0, 0, 0, 0);
        setAlignment(Qt::AlignCenter);
        // On macOS the native focus ring would be drawn around the input; here the line below
        // shows the focus.
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        setAutoFillBackground(false);
    }

    void apply(const TextStyle &inputStyle, const TextStyle &hintStyle, const QString &hint)
    {
        m_hintStyle = hintStyle;
        m_hint = hint;
        setFont(textStyleFont(inputStyle));
        QPalette p = palette();
        // No fill of its own: the field lies on whatever card hosts it.
        p.setColor(QPalette::Base, QColor(Qt::transparent));
        if (inputStyle.color) {
            p.setColor(QPalette::Text, *inputStyle.color);
            p.setColor(QPalette::WindowText, *inputStyle.color);
        }
        setPalette(p);
        const QFont hintFont = textStyleFont(hintStyle);
        // The taller of the two styles sets the height, so the field does not jump when the first
        // character replaces the hint. Lines of 23.4 for the input and 18 for the hint give 24;
        // without a hint only the input's line counts.
        const double line = std::max(DesignedDetail::paintedLineHeight(inputStyle, font()),
                                     hint.isEmpty() ? 0.0 : DesignedDetail::paintedLineHeight(hintStyle, hintFont));
        setFixedHeight(qCeil(line));
        UtilsAccessible::setName(this, hint);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class draws the text and cursor first; the hint then goes on top, and only
        // while the input is empty.
        QLineEdit::paintEvent(event);
        if (!text().isEmpty() || m_hint.isEmpty())
            return;
        QPainter painter(this);
        painter.setFont(textStyleFont(m_hintStyle));
        painter.setPen(DesignedDetail::styleColor(m_hintStyle, palette().color(QPalette::PlaceholderText)));
        const QString shown = QFontMetrics(painter.font()).elidedText(m_hint, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignCenter, shown);
    }

private:
    TextStyle m_hintStyle;
    QString m_hint;
};

WidgetAppField::WidgetAppField(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(u"WidgetAppField"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_message = new WidgetAppFieldMessage(this);
    layout->addWidget(m_message);

    m_input = new WidgetAppFieldInput(this);
    m_input->installEventFilter(this);
    layout->addWidget(m_input);
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Called through a copy, because the callback may itself call setOptions(), which replaces
        // the stored function while it is still running. Reading m_options here also means that a
        // new callback needs no new connection.
        if (const auto onChanged = m_options.onChanged)
            onChanged(text);
    });
    connect(m_input, &QLineEdit::returnPressed, this, &WidgetAppField::submitted);

    m_line = new WidgetAppDivider(this);
    m_line->setObjectName(u"WidgetAppField_line"_s);
    layout->addWidget(m_line);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kMessageFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_message->setOpacity(value.toDouble()); });

    // Puts the message at its resting opacity, so the rebuild() below finds nothing to fade. That
    // call comes last because it uses all the children and the animation.
    m_message->setOpacity(isMessageWanted() ? 1 : 0);
    setFocusProxy(m_input);
    rebuild();
}

WidgetAppField::~WidgetAppField() = default;

// Defined here because the header only forward-declares the input class, and the conversion to
// QLineEdit needs its full definition.
QLineEdit *WidgetAppField::lineEdit() const
{
    return m_input;
}

QString WidgetAppField::text() const
{
    return m_input->text();
}

void WidgetAppField::setOptions(Options options)
{
    m_options = std::move(options);
    rebuild();
}

void WidgetAppField::setMessage(const QString &message, bool show)
{
    m_options.message = message;
    m_options.showMessage = show;
    rebuild();
}

void WidgetAppField::setError(bool isError)
{
    m_options.isError = isError;
    rebuild();
}

bool WidgetAppField::isMessageWanted() const
{
    return m_options.showMessage && !m_options.message.isEmpty();
}

// Error wins over focus, and focus over the host's resting colour, so a focused input in the error
// state keeps the error line.
QColor WidgetAppField::currentLineColor() const
{
    if (m_options.isError)
        return errorColor();
    if (m_input->hasFocus())
        return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorDark808080,
                            &DesignConfigModern::colorDark583030);
    return m_options.lineColor;
}

QColor WidgetAppField::messageColor() const
{
    if (m_options.isError)
        return errorColor();
    return configSwitch(&DesignConfigBasic::colorGeneral008D42, &DesignConfigClassic::colorSecondary625225,
                        &DesignConfigModern::colorBasicF0F0F0);
}

double WidgetAppField::messageOpacity() const
{
    return m_message->opacity();
}

QString WidgetAppField::displayedHint() const
{
    return m_options.hint.isEmpty() ? QString() : AppTranslatesText::toUpperCaseIfDefault(m_options.hint);
}

void WidgetAppField::rebuild()
{
    // A message that fades out keeps its text until it is gone.
    const bool wanted = isMessageWanted();
    // With setMessage({}, false) the old text stays in the widget and fades out, while its style
    // and colour are still renewed. It remains there at opacity 0 until the next wanted message
    // replaces it.
    if (wanted || m_message->text().isEmpty())
        m_message->set(m_options.message, messageStyle(), messageColor());
    else
        m_message->set(m_message->text(), messageStyle(), messageColor());

    const double target = wanted ? 1.0 : 0.0;
    const bool fading = m_fade->state() == QAbstractAnimation::Running;
    // The opacity the message is moving to, or has if nothing runs. Comparing this with the target
    // lets a rebuild during a fade-in carry on without a restart. If the message is dropped at
    // opacity 0.3, heading is 1 and target 0, so a new fade runs from 0.3 to 0.
    const double heading = fading ? m_fade->endValue().toDouble() : m_message->opacity();
    // qFuzzyCompare is unreliable when one value is 0, hence the 1 added to both sides.
    if (!qFuzzyCompare(heading + 1, target + 1)) {
        m_fade->stop();
        if (isVisible()) {
            m_fade->setStartValue(m_message->opacity());
            m_fade->setEndValue(target);
            m_fade->start();
        } else {
            m_message->setOpacity(target);
        }
    }

    m_input->apply(m_options.inputStyle, m_options.hintStyle, displayedHint());
    m_line->setOptions({.margin = m_options.linePadding, .color = currentLineColor(), .thickness = 1.0});
    updateGeometry();
}

// The focus events go to the input, so the field has to watch for them there. The colour follows
// hasFocus(), not the event's type, and the event is passed on so that the input still handles it.
bool WidgetAppField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_line->setColor(currentLineColor());
    return QWidget::eventFilter(watched, event);
}

// Ends a running fade at its final opacity, so the field is at rest when it is shown again.
void WidgetAppField::hideEvent(QHideEvent *event)
{
    if (m_fade->state() == QAbstractAnimation::Running) {
        const double end = m_fade->endValue().toDouble();
        m_fade->stop();
        m_message->setOpacity(end);
    }
    QWidget::hideEvent(event);
}
