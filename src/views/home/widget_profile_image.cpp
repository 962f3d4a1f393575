/*
 * Shows a picture cut to a circle and falls back to a placeholder while no picture can be shown.
 * An address set from outside goes through rebuild() to a child image widget, whose loaded and
 * failed signals lead back to rebuild(), so the choice is made anew whenever the child's state
 * changes. A placeholder from the network is shown by a second child, while the two file-based
 * kinds are painted by paintEvent() itself. place() keeps both children over the circle that
 * paintEvent() fills.
 */
#include "views/home/widget_profile_image.h"

#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_images.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_network_image.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Serves two roles in paintEvent(): the disc behind a configured placeholder, and the silhouette's
// own colour when it is tinted.
QColor panelColor()
{
    return configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasicF8F8F8,
                        &DesignConfigModern::colorBasicF0F0F0);
}

QColor brandColor()
{
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorGeneralFF6060);
}

} // namespace

WidgetProfileImage::WidgetProfileImage(double size, double padding, QWidget *parent)
    : QWidget(parent), m_size(size), m_padding(padding)
{
    setObjectName(u"WidgetProfileImage"_s);
    m_image = new WidgetNetworkImage(this);
    m_image->setObjectName(u"WidgetProfileImage_image"_s);
    m_image->setCircle(true);
    m_image->hide();
    connect(m_image, &WidgetNetworkImage::loaded, this, [this] { rebuild(); });
    connect(m_image, &WidgetNetworkImage::failed, this, [this] { rebuild(); });
    m_placeholderImage = new WidgetNetworkImage(this);
    m_placeholderImage->setObjectName(u"WidgetProfileImage_placeholder"_s);
    m_placeholderImage->setCircle(true);
    m_placeholderImage->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No address is set yet, so the widget starts out with its placeholder.
    rebuild();
}

WidgetProfileImage::Placeholder WidgetProfileImage::getPlaceholder()
{
    const DesignConfig &config = DesignedDetail::designConfig();
    if (!config.avatarPlaceholderFemale && !config.avatarPlaceholderMale && !config.avatarPlaceholderNeutral)
        return {Placeholder::Kind::tinted, QString::fromLatin1(kDefaultPlaceholder)};
    // Female and male only tell that a placeholder is configured: one
    // neutral picture is shown for every guest.
    const std::optional<QString> &neutral = config.avatarPlaceholderNeutral;
    // In dev mode the picture is fetched from the host of the debug address, always over https:
    // the address's own scheme, port and path are dropped. Without a host the bundled file below
    // is used.
    if (neutral && ServiceOrneloBuildConfig::isDevMode()) {
        const QString host = QUrl(ServiceOrneloBuildConfig::debugUrl()).host();
        if (!host.isEmpty())
            return {Placeholder::Kind::network, useGlobalLinkIfNeed(*neutral, u"https://"_s + host)};
    }
    // Reached when only a female or male picture is configured. The file is the same silhouette as
    // above, but as an asset it keeps its own colours and lies on the panel colour.
    if (!neutral)
        return {Placeholder::Kind::asset, QString::fromLatin1(kDefaultPlaceholder)};
    // Only the file name of the configured path counts: "a/b/guest.png" becomes
    // "assets/images/guest.png".
    return {Placeholder::Kind::asset, u"assets/images/"_s + neutral->split(u'/').last()};
}

void WidgetProfileImage::setImageUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    rebuild();
}

void WidgetProfileImage::setImageSize(double size, double padding)
{
    if (size == m_size && padding == m_padding)
        return;
    m_size = size;
    m_padding = padding;
    updateGeometry();
    // The widget's own size may stay the same, as when 50 with padding 5 becomes 40 with padding
    // 10 (both 60). No resize event comes then, so the children are moved here.
    place();
}

bool WidgetProfileImage::showsPlaceholder() const
{
    // Also true while the picture is still loading, so the circle is not left empty in the
    // meantime.
    return m_url.isEmpty() || m_image->hasFailed() || !m_image->hasImage();
}

void WidgetProfileImage::rebuild()
{
    // The address goes in before showsPlaceholder() is asked, since the answer depends on the
    // child's state.
    m_image->setUrl(m_url);
    m_placeholder = getPlaceholder();
    const bool placeholder = showsPlaceholder();
    m_image->setVisible(!m_url.isEmpty() && m_image->hasImage());
    const bool networkPlaceholder = placeholder && m_placeholder.kind == Placeholder::Kind::network;
    m_placeholderImage->setUrl(networkPlaceholder ? m_placeholder.path : QString());
    m_placeholderImage->setVisible(networkPlaceholder);
    place();
    update();
}

QSize WidgetProfileImage::sizeHint() const
{
    // Rounded up so that the circle fits: 50 with padding 2.3 needs 54.6 and gets 55.
    const int side = int(std::ceil(m_size + 2 * m_padding));
    return {side, side};
}

void WidgetProfileImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void WidgetProfileImage::place()
{
    const int offset = int(std::lround(m_padding));
    const int side = int(std::lround(m_size));
    const QRect inner(offset, offset, side, side);
    m_image->setGeometry(inner);
    m_placeholderImage->setGeometry(inner);
}

void WidgetProfileImage::paintEvent(QPaintEvent *)
{
    if (!showsPlaceholder())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(m_padding, m_padding, m_size, m_size);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    const bool tinted = m_placeholder.kind == Placeholder::Kind::tinted;
    painter.fillRect(circle, tinted ? brandColor() : panelColor());
    if (m_placeholder.kind == Placeholder::Kind::network)
        return; // drawn by the network image on top
    const QString file = DesignedDetail::assetFile(m_placeholder.path);
    const qreal ratio = devicePixelRatioF();
    // The image is made in device pixels to stay sharp: a circle of 50 at ratio 2 takes 100 by
    // 100.
    const QSize pixels = (circle.size() * ratio).toSize();
    QImage image;
    if (m_placeholder.isSvg()) {
        QSvgRenderer renderer(file);
        // An unreadable file leaves just the filled disc.
        if (!renderer.isValid())
            return;
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter svg(&image);
        svg.setRenderHint(QPainter::Antialiasing);
        renderer.render(&svg, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tinted) {
            // One colour over the silhouette's own shapes.
            svg.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn keeps the coverage already drawn and replaces its colour, so the smoothed
            // edges of the silhouette survive.
            svg.fillRect(image.rect(), panelColor());
        }
    } else {
        // Fills the square without distortion: 400 by 200 becomes 200 by 100 for a square of 100,
        // and the clip cuts off what lies outside the circle.
        image = QImage(file).scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    // Tells the painter that these are device pixels. Without it the image would be drawn larger
    // than the circle by the display's ratio.
    image.setDevicePixelRatio(ratio);
    painter.drawImage(circle.topLeft(), image);
}
