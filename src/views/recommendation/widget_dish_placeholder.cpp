#include "views/recommendation/widget_dish_placeholder.h"

#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

WidgetDishPlaceholder::WidgetDishPlaceholder(double width, QWidget *parent) : QWidget(parent), m_width(width)
{
    setObjectName(u"WidgetDishPlaceholder"_s);
    rebuild();
}

WidgetDishPlaceholder::~WidgetDishPlaceholder() = default;

WidgetDishPlaceholder::Source WidgetDishPlaceholder::getSource()
{
    const std::optional<QString> &configured = DesignedDetail::designConfig().dishPlaceholder;
    if (!configured || configured->isEmpty())
        return {Source::Kind::builtIn, QString::fromLatin1(kDefaultAsset)};
    if (ServiceOrneloBuildConfig::isDevMode()) {
        const QString host = QUrl(ServiceOrneloBuildConfig::debugUrl()).host();
        // A link is used just in dev mode with a host in the debug address; otherwise the last
        // part of the configured path names a bundled asset.
        if (!host.isEmpty())
            return {Source::Kind::network, useGlobalLinkIfNeed(*configured, u"https://"_s + host)};
    }
    return {Source::Kind::asset, u"assets/images/"_s + configured->split(u'/').last()};
}

void WidgetDishPlaceholder::setStubWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    updateGeometry();
    update();
}

void WidgetDishPlaceholder::rebuild()
{
    m_source = getSource();
    // Made once and kept through later rebuilds, since its path does not depend on the design
    // configuration.
    if (!m_builtIn)
        m_builtIn = std::make_unique<QSvgRenderer>(DesignedDetail::assetFile(QString::fromLatin1(kDefaultAsset)));
    m_svg.reset();
    m_raster = {};
    if (m_source.kind == Source::Kind::asset) {
        const QString file = DesignedDetail::assetFile(m_source.path);
        if (m_source.isSvg())
            m_svg = std::make_unique<QSvgRenderer>(file);
        else
            m_raster = QImage(file);
    }
    if (m_source.kind != Source::Kind::network) {
        m_network = {};
        // Clearing the request makes an answer still on its way fail the comparison in the
        // callback, and lets the same link be fetched anew if it is configured again.
        m_requested.clear();
    } else if (m_requested != m_source.path) {
        // Recorded before the fetch because the callback compares against it. A rebuild with an
        // unchanged link skips this branch and keeps the picture it has.
        m_requested = m_source.path;
        m_network = {};
        if (ServiceLocator::instance().isRegistered<ServiceImages>()) {
            QPointer<WidgetDishPlaceholder> self(this);
            const QString url = m_source.path;
            di<ServiceImages>().fetch(url, this, [self, url](const QImage &image, const QString &) {
                if (!self || self->m_requested != url)
                    return;
                self->m_network = image;
                self->update();
                Q_EMIT self->changed();
            });
        }
    }
    update();
    Q_EMIT changed();
}

// Rounded up so no fraction is lost: a width of 100 gives 100 x 67.
QSize WidgetDishPlaceholder::sizeHint() const
{
    // The plate's own proportions, 3 : 2.
    return QSize(int(std::ceil(m_width)), int(std::ceil(m_width * 2 / 3)));
}

void WidgetDishPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect());
}

void WidgetDishPlaceholder::paintCover(QPainter &painter, const QImage &image, const QRectF &box)
{
    if (image.isNull() || box.isEmpty())
        return;
    // The picture fills the box and its overflow is cut evenly: 600 x 300 in a 300 x 300 box keeps
    // its size and loses 150 on the left and on the right.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void WidgetDishPlaceholder::paintSvg(QPainter &painter, QSvgRenderer &renderer, const QRectF &box, bool cover) const
{
    if (!renderer.isValid())
        return;
    QSizeF own = renderer.defaultSize();
    // A drawing without a size of its own is taken as 3 : 2, which also keeps the division by its
    // width valid.
    if (own.isEmpty())
        own = QSizeF(3, 2);
    QRectF target;
    if (cover) {
        const QSizeF scaled = own.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        target = QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    } else {
        // Without `cover` the stub width decides the size, not the box: a 3 : 2 drawing at width
        // 90 stands 90 x 60 in the middle, clipped if the box is smaller.
        const double width = m_width > 0 ? m_width : box.width();
        const QSizeF size(width, width * own.height() / own.width());
        target = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    painter.restore();
}

void WidgetDishPlaceholder::paint(QPainter &painter, const QRectF &box) const
{
    if (!m_network.isNull()) {
        paintCover(painter, m_network, box);
        return;
    }
    // An asset that did not parse as a vector drawing is passed over here and ends at the built-in
    // one.
    if (m_svg && m_svg->isValid()) {
        paintSvg(painter, *m_svg, box, true);
        return;
    }
    if (!m_raster.isNull()) {
        paintCover(painter, m_raster, box);
        return;
    }
    // No picture configured, or the configured one cannot be read (yet).
    if (m_builtIn)
        paintSvg(painter, *m_builtIn, box, false);
}
