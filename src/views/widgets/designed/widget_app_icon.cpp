/*
 * Loads an SVG into a renderer, turns it into a tinted image when first painted and draws that
 * image until size, pixel density or tint changes. Changing the path reloads the renderer, while
 * changing the size or colour only schedules a repaint that finds the cached image outdated. Mouse
 * handling pairs a left press with its release and reports a tap first to the stored action, then
 * through the signal.
 */
#include "views/widgets/designed/widget_app_icon.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/libs/logger/logger.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace DesignedDetail {

QImage renderTintedSvg(QSvgRenderer &renderer, QSizeF logicalSize, qreal ratio, const QColor &color)
{
    const QSize pixels(qCeil(logicalSize.width() * ratio), qCeil(logicalSize.height() * ratio));
    // A null image is the answer for an empty size or an unreadable SVG.
    if (pixels.isEmpty() || !renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fitted with its own proportions, centred: an icon drawn 32 wide from a
    // 24-unit view box keeps its shape.
    QSizeF drawn = renderer.viewBoxF().size();
    if (drawn.isEmpty())
        drawn = renderer.defaultSize();
    // A 32 by 32 square at ratio 1.5 is 48 by 48 pixels; a 24 by 12 view box becomes 48 by 24 in
    // it and starts 12 pixels down.
    drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    renderer.render(&painter, target);
    // Source-in takes the colour from the fill and the alpha from what is already drawn, so the
    // smoothed edges survive. It relies on the transparent background: an opaque one would become
    // a solid square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set only after painting: until then the image has ratio 1 and the coordinates above are
    // plain pixels.
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace DesignedDetail

WidgetAppIcon::WidgetAppIcon(const QString &assetPath, double size, QWidget *parent)
    : QWidget(parent), m_assetPath(assetPath), m_size(size)
{
    setObjectName(u"WidgetAppIcon"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    load();
    rebuild();
}

WidgetAppIcon::~WidgetAppIcon() = default;

void WidgetAppIcon::load()
{
    // The path is not among the values paintEvent() compares, so the old picture has to be dropped
    // here.
    m_cache = {};
    m_renderer = std::make_unique<QSvgRenderer>();
    // A failed load leaves an invalid renderer; the widget then keeps its size and paints nothing.
    const QString file = DesignedDetail::assetFile(m_assetPath);
    if (file.isEmpty() || !m_renderer->load(file))
        logE(u"could not read the icon [%1]"_s.arg(m_assetPath));
}

void WidgetAppIcon::setAssetPath(const QString &assetPath)
{
    if (assetPath == m_assetPath)
        return;
    m_assetPath = assetPath;
    load();
    update();
}

void WidgetAppIcon::setIconSize(double size)
{
    m_size = size;
    rebuild();
}

void WidgetAppIcon::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

void WidgetAppIcon::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QColor WidgetAppIcon::color() const
{
    if (m_color)
        return *m_color;
    return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasicD8D8D8,
                        &DesignConfigModern::colorBasic202020);
}

bool WidgetAppIcon::isValid() const
{
    return m_renderer && m_renderer->isValid();
}

void WidgetAppIcon::rebuild()
{
    // Rounded up, so 23.2 gives 24; a negative size gives 0.
    const int side = std::max(0, qCeil(m_size));
    setFixedSize(side, side);
    update();
}

QSize WidgetAppIcon::sizeHint() const
{
    const int side = std::max(0, qCeil(m_size));
    return {side, side};
}

void WidgetAppIcon::paintEvent(QPaintEvent *)
{
    if (!isValid())
        return;
    const qreal ratio = devicePixelRatioF();
    const QColor tint = color();
    const QSize wanted(qCeil(width() * ratio), qCeil(height() * ratio));
    if (m_cache.isNull() || m_cache.size() != wanted || m_cacheColor != tint ||
        !qFuzzyCompare(m_cache.devicePixelRatio(), ratio)) {
        m_cache = DesignedDetail::renderTintedSvg(*m_renderer, QSizeF(size()), ratio, tint);
        m_cacheColor = tint;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_cache);
}

void WidgetAppIcon::mousePressEvent(QMouseEvent *event)
{
    // Without an action the press is ignored and travels on to the parent, so an icon inside a
    // tappable host does not block it.
    if (!m_onTap || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void WidgetAppIcon::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = false;
    event->accept();
    // Releasing outside the icon cancels the tap.
    if (!rect().contains(event->position().toPoint()))
        return;
    // The action may delete this icon or replace its own callback, for instance by closing the
    // dialog. The copy keeps the function alive during the call, and the guarded pointer stops the
    // signal from being emitted on a deleted object.
    QPointer<WidgetAppIcon> self(this);
    if (const auto action = m_onTap)
        action();
    if (self)
        Q_EMIT tapped();
}
