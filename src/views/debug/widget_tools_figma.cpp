/*
 * Lays a design frame over the host widget, with a panel at the bottom to move it and change its
 * opacity. EventFigmaUpdate leads to rebuild(), which takes the image, loading state and error
 * from ToolsFigma, then builds, updates or deletes the controls. The offset and the opacity live
 * in this widget; sliders and step buttons change them through two setters, which clamp the value,
 * write it back to the controls and ask for a repaint. place() and restack() keep the overlay, the
 * panel and the button that brings it back fitted to the host and in drawing order.
 */
#include "views/debug/widget_tools_figma.h"

#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/libs/figma/tools_figma.h"
#include "support/tools/tools_event_bus.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The offset slider works in tenths, the smallest step of the buttons.
constexpr int kOffsetScale = 10;
// One slider step is 0.01 of opacity, matching the two decimals in the label.
constexpr int kAlphaSteps = 100;

const QString kText = u"color: white; font-family: Roboto; font-size: 14px;"_s;

QPushButton *panelButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(40, 32);
    // The 18px comes after the 14px inside kText, and the later declaration wins.
    b->setStyleSheet(u"QPushButton { %1 font-size: 18px; background: rgba(255,255,255,30);"
                     " border: 1px solid rgba(255,255,255,120); border-radius: 6px; }"
                     "QPushButton:pressed { background: rgba(255,255,255,80); }"_s.arg(kText));
    return b;
}

// A service that is not registered counts as off, so get() is not reached without one.
bool isOn()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ToolsFigma>() && locator.get<ToolsFigma>().isFigmaEnabled();
}
} // namespace

WidgetToolsFigma::WidgetToolsFigma(QWidget *host, QWidget *keepAbove)
    : QWidget(host), m_host(host), m_keepAbove(keepAbove)
{
    setObjectName(u"WidgetToolsFigma"_s);
    // The frame is only looked at: touches go to the screen beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pressTimer = new QTimer(this);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(kHoldMs);
    m_repeatTimer = new QTimer(this);
    m_repeatTimer->setInterval(kRepeatMs);
    // The first timer measures the hold, the second repeats the step. Once the second is active,
    // releaseStep() knows the press was a hold and not a tap.
    connect(m_pressTimer, &QTimer::timeout, this, [this] { m_repeatTimer->start(); });
    connect(m_repeatTimer, &QTimer::timeout, this, [this] { setTopOffset(m_topOffset + m_direction * kRepeatStep); });
    // The overlay is not in a layout, so it learns of the host's resizes through this filter.
    host->installEventFilter(this);
    m_subscription =
        di<ToolsEventBus>().subscribe<EventFigmaUpdate>(this, [this](const EventFigmaUpdate &) { rebuild(); });
    rebuild();
}

WidgetToolsFigma::~WidgetToolsFigma()
{
    m_pressTimer->stop();
    m_repeatTimer->stop();
    if (m_subscription)
        m_subscription->unsubscribe();
    // The panel and its button are the host's children: they go with the overlay.
    delete m_panel;
    delete m_showPanel;
}

void WidgetToolsFigma::setTopOffset(double value)
{
    // Values past the limits stop at them, so a held button can keep ticking at the end of the
    // range without harm.
    m_topOffset = std::clamp(value, kMinOffset, kMaxOffset);
    syncControls();
    update();
}

void WidgetToolsFigma::setAlpha(double value)
{
    m_alpha = std::clamp(value, 0.0, 1.0);
    syncControls();
    update();
}

void WidgetToolsFigma::setPanelShown(bool shown)
{
    m_panelShown = shown;
    rebuild();
}

// Starts the hold timer and moves nothing yet: the step comes from releaseStep() after a tap, or
// from the repeat timer during a hold. Zero counts as a positive direction.
void WidgetToolsFigma::pressStep(int direction)
{
    m_pressTimer->stop();
    m_direction = direction < 0 ? -1 : 1;
    m_pressTimer->start();
}

void WidgetToolsFigma::releaseStep()
{
    m_pressTimer->stop();
    // Has to be asked before the repeat timer is stopped below. An idle timer means the hold time
    // never ran out, so this was a tap and earns its one step; after a hold no extra step is
    // added.
    if (!m_repeatTimer->isActive())
        setTopOffset(m_topOffset + m_direction * kTapStep);
    m_repeatTimer->stop();
}

QRect WidgetToolsFigma::frameRect() const
{
    if (m_frame.isNull() || m_frame.width() == 0)
        return {};
    // The screens stretch their design across and down by factors of their
    // own; the frame is stretched the same way, whatever scale it was
    // exported at.
    double stretch = 1.0;
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ServiceDisplayScale>()) {
        const ServiceDisplayScale &scale = locator.get<ServiceDisplayScale>();
        if (scale.widthFactor() > 0)
            stretch = scale.heightFactor() / scale.widthFactor();
    }
    const int w = width();
    // The cast to double avoids integer division. A 750 x 1500 frame on a 400 wide overlay, with
    // height factor 1.1 and width factor 1.0, gets 400 * 1500 / 750 * 1.1 = 880 pixels of height.
    const int h = static_cast<int>(std::round(double(w) * m_frame.height() / m_frame.width() * stretch));
    return QRect(0, static_cast<int>(std::round(m_topOffset)), w, h);
}

// Brings the widget in line with the service, and may be called at any time in any state. Offset,
// opacity and the shown flag are left alone, so they survive switching the overlay off and on.
void WidgetToolsFigma::rebuild()
{
    const bool on = isOn();
    ToolsFigma *figma = ServiceLocator::instance().isRegistered<ToolsFigma>() ? &di<ToolsFigma>() : nullptr;
    const std::optional<QByteArray> bytes = figma ? figma->image() : std::nullopt;
    if (!bytes) {
        m_frame = {};
        // Cleared together with the frame: with the old bytes kept, the same image coming back
        // would compare equal and never be decoded again.
        m_frameBytes.clear();
    } else if (*bytes != m_frameBytes) {
        // Decoding happens just when the bytes differ, so events about loading or the switch do
        // not repeat it. Bytes that cannot be decoded leave a null frame, which the code below
        // treats as no frame.
        m_frameBytes = *bytes;
        m_frame = QImage::fromData(m_frameBytes);
    }
    if (!on) {
        // Off: the screens are shown as they are, and there is no panel.
        m_pressTimer->stop();
        // The step buttons are deleted with the panel, so a held one would never send its release;
        // the repeat has to end here.
        m_repeatTimer->stop();
        delete std::exchange(m_panel, nullptr);
        delete std::exchange(m_showPanel, nullptr);
        // These pointed into the deleted panel. syncControls() tests the sliders for null, and the
        // setters may still call it while the overlay is off.
        m_loading = nullptr;
        m_status = nullptr;
        m_controls = nullptr;
        m_minus = m_plus = nullptr;
        m_offsetSlider = m_alphaSlider = nullptr;
        m_offsetValue = m_alphaValue = nullptr;
        hide();
        return;
    }
    if (!m_panel)
        buildPanel();
    const bool loading = figma && figma->isLoading();
    const bool hasFrame = !m_frame.isNull();
    // One of three is visible: the bar while loading, the message when there is no frame, the
    // controls when there is one.
    m_loading->setVisible(loading);
    m_status->setVisible(!loading && !hasFrame);
    const std::optional<QString> error = figma ? figma->error() : std::nullopt;
    m_status->setText(error.value_or(u"null"_s));
    // The rows stay in place, invisible, until a frame is there to move.
    m_controls->setVisible(hasFrame && !loading);
    m_panel->setVisible(m_panelShown);
    m_showPanel->setVisible(!m_panelShown);
    show();
    // Comes after the visibility changes, because the panel's size hint depends on which of its
    // children are hidden.
    place();
    restack();
    syncControls();
    update();
}

void WidgetToolsFigma::buildPanel()
{
    QWidget *host = m_host;
    // A child of the host and not of the overlay: WA_TransparentForMouseEvents covers a widget's
    // children too, so controls inside the overlay would get no touches.
    m_panel = new QWidget(host);
    m_panel->setObjectName(u"WidgetToolsFigma_panel"_s);
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20, 235));
    m_panel->setPalette(pal);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(6);

    m_loading = new QProgressBar(m_panel);
    m_loading->setObjectName(u"WidgetToolsFigma_loading"_s);
    // An empty range makes the bar a busy indicator without a percentage.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedHeight(6);
    column->addWidget(m_loading);
    m_status = new QLabel(m_panel);
    m_status->setObjectName(u"WidgetToolsFigma_status"_s);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    column->addWidget(m_status);

    m_controls = new QWidget(m_panel);
    QSizePolicy keep = m_controls->sizePolicy();
    // Hidden controls still count in the panel's size hint, from which place() takes the height.
    keep.setRetainSizeWhenHidden(true);
    m_controls->setSizePolicy(keep);
    auto *rows = new QVBoxLayout(m_controls);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *hideRow = new QHBoxLayout;
    hideRow->addStretch(1);
    auto *hidePanel = panelButton(u"↓"_s, u"WidgetToolsFigma_hidePanel"_s, m_controls);
    // Queued, so the button has finished its click before rebuild() hides the panel, or deletes it
    // if the overlay was switched off meanwhile.
    connect(hidePanel, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { setPanelShown(false); }, Qt::QueuedConnection);
    });
    hideRow->addWidget(hidePanel);
    rows->addLayout(hideRow);

    constexpr int kRowSpacing = 8;
    auto *offsetRow = new QHBoxLayout;
    offsetRow->setSpacing(kRowSpacing);
    auto *offsetLabel = new QLabel(u"top offset"_s, m_controls);
    offsetLabel->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    offsetLabel->setFixedWidth(90);
    m_minus = panelButton(u"−"_s, u"WidgetToolsFigma_minus"_s, m_controls);
    m_plus = panelButton(u"+"_s, u"WidgetToolsFigma_plus"_s, m_controls);
    connect(m_minus, &QPushButton::pressed, this, [this] { pressStep(-1); });
    connect(m_plus, &QPushButton::pressed, this, [this] { pressStep(1); });
    // Qt also emits released when the pointer is dragged off a pressed button, so that ends the
    // repeat as well.
    connect(m_minus, &QPushButton::released, this, &WidgetToolsFigma::releaseStep);
    connect(m_plus, &QPushButton::released, this, &WidgetToolsFigma::releaseStep);
    m_offsetSlider = new QSlider(Qt::Horizontal, m_controls);
    m_offsetSlider->setObjectName(u"WidgetToolsFigma_offset"_s);
    // Slider positions are whole numbers: an offset of 12.5 is position 125, and the handler below
    // divides it back.
    m_offsetSlider->setRange(static_cast<int>(kMinOffset) * kOffsetScale, static_cast<int>(kMaxOffset) * kOffsetScale);
    connect(m_offsetSlider, &QSlider::sliderMoved, this,
            [this](int value) { setTopOffset(static_cast<double>(value) / kOffsetScale); });
    m_offsetValue = new QLabel(m_controls);
    m_offsetValue->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    m_offsetValue->setFixedWidth(70);
    offsetRow->addWidget(offsetLabel);
    offsetRow->addWidget(m_minus);
    offsetRow->addWidget(m_offsetSlider, 1);
    offsetRow->addWidget(m_plus);
    offsetRow->addWidget(m_offsetValue);
    rows->addLayout(offsetRow);

    auto *alphaRow = new QHBoxLayout;
    alphaRow->setSpacing(kRowSpacing);
    auto *alphaLabel = new QLabel(u"alpha"_s, m_controls);
    alphaLabel->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    alphaLabel->setFixedWidth(90);
    m_alphaSlider = new QSlider(Qt::Horizontal, m_controls);
    m_alphaSlider->setObjectName(u"WidgetToolsFigma_alpha"_s);
    m_alphaSlider->setRange(0, kAlphaSteps);
    connect(m_alphaSlider, &QSlider::valueChanged, this,
            [this](int value) { setAlpha(static_cast<double>(value) / kAlphaSteps); });
    m_alphaValue = new QLabel(m_controls);
    m_alphaValue->setObjectName(u"WidgetToolsFigma_alphaValue"_s);
    m_alphaValue->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    m_alphaValue->setFixedWidth(70);
    alphaRow->addWidget(alphaLabel);
    // Under the offset slider, not under its "−".
    alphaRow->addSpacing(m_minus->width() + kRowSpacing);
    alphaRow->addWidget(m_alphaSlider, 1);
    // A button's 40 pixels and the gap of 8 make 48 at either end, so both sliders have the same
    // length. The fixed size makes width() right before the first layout pass.
    alphaRow->addSpacing(m_plus->width() + kRowSpacing);
    alphaRow->addWidget(m_alphaValue);
    rows->addLayout(alphaRow);
    column->addWidget(m_controls);

    m_showPanel = panelButton(u"↑"_s, u"WidgetToolsFigma_showPanel"_s, host);
    connect(m_showPanel, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { setPanelShown(true); }, Qt::QueuedConnection);
    });
}

void WidgetToolsFigma::syncControls()
{
    // The slider and its value label are created and dropped together, so one test covers both.
    if (m_offsetSlider) {
        const QSignalBlocker block(m_offsetSlider);
        m_offsetSlider->setValue(static_cast<int>(std::round(m_topOffset * kOffsetScale)));
        m_offsetValue->setText(QString::number(m_topOffset, 'f', 1));
    }
    if (m_alphaSlider) {
        // Without the blocker valueChanged would call setAlpha() again with the slider's coarser
        // value: 0.333 would become position 33 and come back as 0.33.
        const QSignalBlocker block(m_alphaSlider);
        // Rounded, not cut: 0.29 * 100 falls just below 29 in floating point, and a bare cast
        // would give 28.
        m_alphaSlider->setValue(static_cast<int>(std::round(m_alpha * kAlphaSteps)));
        m_alphaValue->setText(QString::number(m_alpha, 'f', 2));
    }
}

void WidgetToolsFigma::place()
{
    if (!m_host)
        return;
    const QRect area = m_host->rect();
    setGeometry(area);
    if (m_panel) {
        // QRect::bottom() is the last row inside, hence the + 1. In a host 800 high, a panel of
        // 120 starts at 799 + 1 - 120 = 680.
        const int h = m_panel->sizeHint().height();
        m_panel->setGeometry(area.left(), area.bottom() + 1 - h, area.width(), h);
    }
    if (m_showPanel)
        m_showPanel->move(area.left() + 12, area.bottom() + 1 - 12 - m_showPanel->height());
}

void WidgetToolsFigma::restack()
{
    // Directly under the layer that must stay on top, in drawing order.
    for (QWidget *w : {static_cast<QWidget *>(this), m_panel, static_cast<QWidget *>(m_showPanel)}) {
        if (!w)
            continue;
        // stackUnder() works between siblings. Each widget lands right below the kept layer and so
        // above the one before it, which gives overlay, panel, button; raise() yields the same
        // order.
        if (m_keepAbove && m_keepAbove->parentWidget() == w->parentWidget())
            w->stackUnder(m_keepAbove);
        else
            w->raise();
    }
}

bool WidgetToolsFigma::eventFilter(QObject *watched, QEvent *event)
{
    // While off there is nothing to place; rebuild() calls place() when the overlay is switched
    // on. The host's rect is already the new one when the resize event arrives.
    if (watched == m_host && event->type() == QEvent::Resize && isOn()) {
        place();
        // The host raises its own layers after it is resized.
        QMetaObject::invokeMethod(this, &WidgetToolsFigma::restack, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void WidgetToolsFigma::paintEvent(QPaintEvent *)
{
    if (m_frame.isNull())
        return;
    QPainter p(this);
    QRect area = rect();
    // Not under the panel: that part of the screen is covered anyway.
    if (m_panel && m_panel->isVisible())
        area.setBottom(m_panel->geometry().top() - 1);
    // Clipping cuts the frame off without changing its scale. The overlay covers the host's rect,
    // so the panel's geometry needs no conversion: a panel at 680 leaves rows up to 679.
    p.setClipRect(area);
    p.setOpacity(m_alpha);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(frameRect(), m_frame);
}
