/*
 * Finds the placeholder picture for the active design, holds it and paints it fitted to the
 * widget's width. rebuild, which the constructor also runs, picks the source, then either reads an
 * asset at once or asks the image service for a link. In the second case the picture may arrive
 * later, and `changed` is emitted once more when it does.
 */
#include "views/promo/widget_promo_stub.h"

#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QUrl>

using namespace Qt::StringLiterals;

WidgetPromoStub::WidgetPromoStub(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetPromoStub"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    rebuild();
}

WidgetPromoStub::Source WidgetPromoStub::getSource()
{
    const DesignConfig &config = DesignedDetail::designConfig();
    const std::optional<QString> &configured = config.promotionBannerPlaceholder;
    if (!configured || configured->isEmpty()) {
        const QString preset = configSwitch(u"basic"_s, u"classic"_s, u"modern"_s);
        return {Source::Kind::asset, u"assets/"_s + preset + u"/image_promo.png"_s};
    }
    if (ServiceOrneloBuildConfig::isDevMode()) {
        const QString host = QUrl(ServiceOrneloBuildConfig::debugUrl()).host();
        if (!host.isEmpty())
            return {Source::Kind::network, useGlobalLinkIfNeed(*configured, u"https://"_s + host)};
    }
    // Just the file name of the configured path is used: "a/b/c.png" is looked up as
    // "assets/images/c.png".
    return {Source::Kind::asset, u"assets/images/"_s + configured->split(u'/').last()};
}

QImage WidgetPromoStub::_loadAsset(const QString &path)
{
    // Every page of every bar draws the same few pictures.
    static QHash<QString, QImage> loaded;
    const auto found = loaded.constFind(path);
    if (found != loaded.cend())
        return *found;
    const QString file = DesignedDetail::assetFile(path);
    QImage image;
    if (path.endsWith(u".svg"_s, Qt::CaseInsensitive)) {
        QSvgRenderer renderer(file);
        if (renderer.isValid()) {
            QSize size = renderer.defaultSize();
            // Vector pictures are rasterised once, with the longer side at 1024: 200 x 100 becomes
            // 1024 x 512. Painting then scales that image.
            size.scale(1024, 1024, Qt::KeepAspectRatio);
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
        }
    } else {
        image.load(file);
    }
    // A null image is stored as well, so a file that could not be read is not opened again during
    // the run.
    loaded.insert(path, image);
    return image;
}

void WidgetPromoStub::rebuild()
{
    const Source source = getSource();
    // m_built lets the first call through whatever m_source holds by default.
    if (m_built && source == m_source)
        return;
    m_built = true;
    m_source = source;
    m_image = {};
    if (source.kind == Source::Kind::asset) {
        m_image = _loadAsset(source.path);
    } else if (ServiceLocator::instance().isRegistered<ServiceImages>()) {
        m_image = di<ServiceImages>().cached(source.path);
        if (m_image.isNull()) {
            QPointer<WidgetPromoStub> self(this);
            const QString path = source.path;
            di<ServiceImages>().fetch(path, this, [self, path](const QImage &image, const QString &) {
                // The answer may come after the widget is gone or its source has changed, and it
                // is dropped then. A failed load leaves the image null.
                if (!self || self->m_source.path != path || image.isNull())
                    return;
                self->m_image = image;
                self->update();
                Q_EMIT self->changed();
            });
        }
    }
    update();
    Q_EMIT changed();
}

void WidgetPromoStub::paintWidthFitted(QPainter &painter, const QRectF &box, const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || box.isEmpty())
        return;
    // In a 300 x 300 box, a 600 x 300 picture is drawn 150 tall in the lower half; a 600 x 900 one
    // is 450 tall and the clip cuts its top 150.
    const double height = box.width() * image.height() / image.width();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawImage(QRectF(box.left(), box.bottom() - height, box.width(), height), image);
    painter.restore();
}

void WidgetPromoStub::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintWidthFitted(painter, QRectF(rect()), m_image);
}
