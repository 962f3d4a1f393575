/*
 * Shows short messages as full-width bars stacked at the top of a layer widget, sliding and fading
 * them in and out. show() creates a body, records it in m_toasts and starts its display timer; the
 * timer or a tap leads to close(), which plays the exit and then drops the body. animate() writes
 * a body's progress into a dynamic property and relayout() turns it into a position, once per
 * animation step. attach() has to come before show(), which otherwise logs an error and returns
 * nullptr.
 */
#include "support/tools/tools_flushbar.h"

#include "support/app/app_support.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_accessible.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Dynamic property on a body that holds its progress from 0 to 1. It outlives a single animation,
// so the next one can pick up where the last one stood.
constexpr const char *kProgress = "gd_flushbarProgress";
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 12;

QFont bodyFont()
{
    QFont font(u"Roboto"_s);
    font.setFamilies({u"Roboto"_s, u"Roboto"_s});
    font.setPixelSize(BuildText::kFontPixelSize);
    return font;
}

// Lays the text out in lines of the fixed line height; returns the lines'
// total height.
int layoutText(QTextLayout &layout, int width)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // 16 px times 1.5 gives 24 px a line whatever the font's own height is, so two lines measure
    // 48.
    const int lineHeight = qRound(BuildText::kFontPixelSize * BuildText::kLineHeight);
    int y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        // Centre the glyphs in the taller line box.
        const double inset = (lineHeight - line.height()) / 2.0;
        line.setPosition(QPointF(0, y + inset));
        y += lineHeight;
    }
    layout.endLayout();
    return y;
}

// Measures and paints through the same layoutText(), font and side padding. Change one side alone
// and the text no longer fits the height that relayout() gave the bar.
class FlushbarBody final : public QWidget
{
public:
    FlushbarBody(BuildText body, std::function<void()> close, QWidget *parent)
        : QWidget(parent), m_body(std::move(body)), m_close(std::move(close))
    {
        setObjectName(u"ToolsFlushbar_body"_s);
        setFont(bodyFont());
        UtilsAccessible::setName(this, m_body.text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QTextLayout layout(displayText(), font());
        // At width 400 the text gets 400 - 32 = 368 px; if it wraps into two lines, the bar is 48
        // + 24 = 72 px high.
        return layoutText(layout, width - 2 * kPaddingH) + 2 * kPaddingV;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_body.color);
        QTextLayout layout(displayText(), font());
        layoutText(layout, width() - 2 * kPaddingH);
        p.setPen(Qt::white);
        layout.draw(&p, QPointF(kPaddingH, kPaddingV));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A tap needs both its press and its release inside the bar, so sliding off before letting
        // go cancels it.
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (tap && m_close)
            m_close();
    }

private:
    // The layout breaks lines only at the Unicode line separator.
    QString displayText() const
    {
        QString text = m_body.text;
        return text.replace(u'\n', QChar::LineSeparator);
    }

    BuildText m_body;
    std::function<void()> m_close;
    bool m_pressed = false;
};

// Drives a body's progress (0 hidden above its slot, 1 in place) and fades it
// along; `done` runs when the animation ends.
void animate(QWidget *body, double to, std::chrono::milliseconds duration, std::function<void()> step,
             std::function<void()> done)
{
    // A close during the entrance takes over from where the entrance is.
    for (auto *running : body->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        delete running;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(body->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(body);
        body->setGraphicsEffect(effect);
    }
    effect->setOpacity(body->property(kProgress).toDouble());
    auto *animation = new QVariantAnimation(body);
    animation->setDuration(int(duration.count()));
    // Starting from the stored progress keeps an interrupted bar from jumping: closed at 0.4, it
    // runs from 0.4 to 0, still over the full duration.
    animation->setStartValue(body->property(kProgress).toDouble());
    animation->setEndValue(to);
    animation->setEasingCurve(to > 0.5 ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // The effect is the context object, so this connection ends with it and the lambda never
    // touches a deleted effect.
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect, [body, effect, step](const QVariant &v) {
        body->setProperty(kProgress, v);
        effect->setOpacity(v.toDouble());
        step();
    });
    QObject::connect(animation, &QVariantAnimation::finished, body, [body, done] {
        // Deletes the effect, so a resting bar is painted directly; a later animate() finds none
        // and creates a new one at the stored progress.
        body->setGraphicsEffect(nullptr);
        done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// The body keeps its own copy of this struct, so a temporary BuildText will do. The parent owns
// the returned widget.
QWidget *BuildText::buildWidget(std::function<void()> close, QWidget *parent) const
{
    return new FlushbarBody(*this, std::move(close), parent);
}

ToolsFlushbar::ToolsFlushbar() = default;

// The bodies belong to the layer, which may live on after this object, so they are deleted here.
// Those that went with their layer have null pointers by now.
ToolsFlushbar::~ToolsFlushbar()
{
    for (const Toast &t : std::as_const(m_toasts))
        if (t.body)
            delete t.body.data();
}

// Moves the resize filter and the bodies still held to the new layer. With nullptr the
// notifications stay in the list, but nothing is laid out until another layer is attached.
void ToolsFlushbar::attach(QWidget *layer)
{
    if (m_layer)
        m_layer->removeEventFilter(this);
    m_layer = layer;
    if (layer) {
        layer->installEventFilter(this);
        for (const Toast &t : std::as_const(m_toasts))
            if (t.body)
                t.body->setParent(layer);
    }
    relayout();
}

QWidget *ToolsFlushbar::show(const QString &text, const QColor &color)
{
    if (!m_layer) {
        TaggedLogger::error(u"ToolsFlushbar"_s, u"no window to show the notification in, text[%1]"_s.arg(text));
        return nullptr;
    }
    QPointer<ToolsFlushbar> self(this);
    // The close callback needs the body it closes; hand it a guarded pointer.
    auto holder = std::make_shared<QPointer<QWidget>>();
    QWidget *body = BuildText{text, color}.buildWidget(
        [self, holder] {
            if (self && *holder)
                self->close(*holder);
        },
        m_layer);
    *holder = body;
    // Must be set before the first relayout(), which then places the bar a full height above its
    // slot, ready to slide in.
    body->setProperty(kProgress, 0.0);
    m_toasts.append(Toast{body, false});

    // Being a child of the body, the timer dies with it; close() looks it up by this object name.
    // The display time includes the entrance animation.
    auto *timer = new QTimer(body);
    timer->setObjectName(u"ToolsFlushbar_timer"_s);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, holder] {
        if (*holder)
            close(*holder);
    });
    timer->start(m_displayTime);

    body->show();
    relayout();
    animate(
        body, 1.0, kAnimationDuration,
        [self] {
            if (self)
                self->relayout();
        },
        [] {});
    return body;
}

QWidget *ToolsFlushbar::showError(const QString &text)
{
    return show(text, AppSupport::color_flushbar_error);
}

QWidget *ToolsFlushbar::showMessage(const QString &text)
{
    return show(text, AppSupport::color_flushbar_message);
}

QList<QWidget *> ToolsFlushbar::notifications() const
{
    QList<QWidget *> out;
    for (const Toast &t : m_toasts)
        if (t.body)
            out.append(t.body);
    return out;
}

QList<ToolsFlushbar::Toast>::iterator ToolsFlushbar::find(QWidget *body)
{
    return std::find_if(m_toasts.begin(), m_toasts.end(), [body](const Toast &t) { return t.body == body; });
}

void ToolsFlushbar::close(QWidget *body)
{
    auto it = find(body);
    // A tap and the timeout can both ask for the same bar; the leaving flag lets only the first
    // start an exit.
    if (it == m_toasts.end() || it->leaving)
        return;
    it->leaving = true;
    if (auto *timer = body->findChild<QTimer *>(u"ToolsFlushbar_timer"_s))
        timer->stop();
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<ToolsFlushbar> self(this);
    QPointer<QWidget> guarded(body);
    animate(
        body, 0.0, kAnimationDuration,
        [self] {
            if (self)
                self->relayout();
        },
        [self, guarded] {
            if (!self || !guarded)
                return;
            auto found = self->find(guarded);
            // Taken off the list before the signal, so a slot that calls notifications() no longer
            // sees this body, though the pointer it receives is still valid.
            if (found != self->m_toasts.end())
                self->m_toasts.erase(found);
            Q_EMIT self->notificationClosed(guarded);
            // This runs inside a signal of an animation that is a child of the body, so deleting
            // the body at once would destroy the sender in mid-call.
            guarded->deleteLater();
            self->relayout();
        });
}

void ToolsFlushbar::relayout()
{
    // Bodies can be destroyed from outside, for instance with their layer; the loop below
    // dereferences each pointer, so null ones go first.
    m_toasts.removeIf([](const Toast &t) { return t.body.isNull(); });
    if (!m_layer)
        return;
    const int width = m_layer->width();
    int y = 0;
    for (const Toast &t : std::as_const(m_toasts)) {
        QWidget *body = t.body;
        const int height = body->heightForWidth(width);
        const double progress = body->property(kProgress).toDouble();
        // With a 48 px bar above it, a 72 px bar at progress 0.25 sits at 48 - 54 = -6; at 1 it
        // rests at 48. Its slot counts in full throughout, so the bars below move up only once a
        // leaving one is removed.
        body->setGeometry(0, y - qRound((1.0 - progress) * height), width, height);
        y += height;
    }
    if (y > 0) {
        // Only the band under the notifications takes taps.
        m_layer->setMask(QRegion(0, 0, width, y));
        m_layer->setVisible(true);
    } else {
        m_layer->setVisible(false);
        m_layer->clearMask();
    }
}

bool ToolsFlushbar::eventFilter(QObject *watched, QEvent *event)
{
    // The width decides how the text wraps, so a resize can change the heights as well. Returning
    // false lets the layer handle the event too.
    if (watched == m_layer && event->type() == QEvent::Resize)
        relayout();
    return false;
}
