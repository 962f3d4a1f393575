#include "views/widgets/widget_network_image.h"

#include "app/services/service_images.h"
#include "support/app/service_locator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

using namespace Qt::StringLiterals;

WidgetNetworkImage::WidgetNetworkImage(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetNetworkImage"_s);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void WidgetNetworkImage::setCircle(bool circle)
{
    if (m_circle == circle)
        return;
    m_circle = circle;
    update();
}

void WidgetNetworkImage::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    m_image = {};
    m_scaled = {};
    m_failed = false;
    update();
    if (url.isEmpty())
        return;
    if (!ServiceLocator::instance().isRegistered<ServiceImages>()) {
        onResult(url, {}, u"No image cache"_s);
        return;
    }
    ServiceImages &images = di<ServiceImages>();
    const QImage cached = images.cached(url);
    if (!cached.isNull()) {
        onResult(url, cached, {});
        return;
    }
    QPointer<WidgetNetworkImage> self(this);
    images.fetch(url, this, [self, url](const QImage &image, const QString &error) {
        if (self)
            self->onResult(url, image, error);
    });
}

void WidgetNetworkImage::onResult(const QString &url, const QImage &image, const QString &error)
{
    // An answer for a link that was replaced meanwhile.
    if (url != m_url)
        return;
    if (image.isNull()) {
        m_failed = true;
        update();
        const QString text = error.isEmpty() ? u"Image not loaded"_s : error;
        if (m_onError)
            m_onError(url, text);
        Q_EMIT failed(text);
        return;
    }
    m_image = image;
    m_scaled = {};
    update();
    Q_EMIT loaded();
}

void WidgetNetworkImage::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    const quint64 key = (quint64(target.width()) << 32) | quint64(target.height());
    if (m_scaled.isNull() || key != m_scaledKey) {
        // Cover: scale until both sides are filled, then cut the middle.
        const QImage scaled =
            m_image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect middle((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                           target.width(), target.height());
        m_scaled = QPixmap::fromImage(scaled.copy(middle));
        m_scaled.setDevicePixelRatio(ratio);
        m_scaledKey = key;
    }
    QPainter painter(this);
    if (m_circle) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(rect()));
        painter.setClipPath(clip);
    }
    painter.drawPixmap(0, 0, m_scaled);
}
