#include "views/widgets/widget_network_image.h"

#include "app/services/service_images.h"
#include "support/app/service_locator.h"

#include <QCache>
#include <QColorSpace>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Cover: the middle of the picture in the target's proportions, scaled once
// straight to the target size. Scaling the whole picture and cutting the
// middle out of that would make a second screen-sized buffer for each one.
QImage cover(const QImage &image, QSize target)
{
    const QSize part = target.scaled(image.size(), Qt::KeepAspectRatio);
    const QRect middle(QPoint((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part);
    if (middle == image.rect())
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Read in place where the pixels allow it: the part is not copied first.
    const bool inPlace = image.depth() >= 8 && image.depth() % 8 == 0 && image.colorCount() == 0;
    const QImage view = inPlace ? QImage(image.constScanLine(middle.y()) + middle.x() * (image.depth() / 8),
                                         middle.width(), middle.height(), image.bytesPerLine(), image.format())
                                : image.copy(middle);
    QImage scaled = view.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setColorSpace(image.colorSpace());
    return scaled;
}

QString sharedKey(const QString &url, QSize target)
{
    return url + u"@%1x%2"_s.arg(target.width()).arg(target.height());
}

// The screen-sized copies of the last three pictures used, for a carousel
// whose pages swap links: the one shown, the next, and the one that slid out
// last. A carousel of up to three pictures (the usual greeting) then turns
// without decoding or scaling anything; a longer one makes one copy a turn.
QCache<QString, QPixmap> &sharedScaled()
{
    static QCache<QString, QPixmap> cache(3);
    return cache;
}

} // namespace

void WidgetNetworkImage::dropSharedScaled()
{
    sharedScaled().clear();
}

WidgetNetworkImage::WidgetNetworkImage(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetNetworkImage"_s);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void WidgetNetworkImage::setScaled(const QPixmap &scaled)
{
    m_scaled = scaled;
    // A screen-sized copy without see-through pixels covers the widget
    // (the owner sizes it so): what lies under it is not painted. A sliding
    // page would otherwise have its background filled, screen-wide, on
    // every frame.
    if (m_scaledOnly)
        setAttribute(Qt::WA_OpaquePaintEvent, !scaled.isNull() && !scaled.hasAlphaChannel());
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
    setScaled({});
    m_failed = false;
    ++m_job;
    update();
    load();
}

QSize WidgetNetworkImage::targetSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void WidgetNetworkImage::load()
{
    const QString url = m_url;
    if (url.isEmpty())
        return;
    if (m_scaledOnly) {
        if (const QPixmap *shared = sharedScaled().object(sharedKey(url, targetSize()))) {
            setScaled(*shared);
            const QSize target = targetSize();
            m_scaledKey = (quint64(target.width()) << 32) | quint64(target.height());
            update();
            Q_EMIT loaded();
            return;
        }
    }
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
    if (m_scaledOnly) {
        scaleInBackground(image);
        return;
    }
    m_image = image;
    m_scaled = {};
    update();
    Q_EMIT loaded();
}

void WidgetNetworkImage::scaleInBackground(const QImage &image)
{
    const QSize target = targetSize();
    if (target.isEmpty())
        return; // laid out later: resizeEvent loads again
    const quint64 job = ++m_job;
    const QString url = m_url;
    auto promise = std::make_shared<QPromise<QImage>>();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url, target, job] {
        watcher->deleteLater();
        const QFuture<QImage> future = watcher->future();
        if (job == m_job && future.resultCount() > 0)
            onScaled(url, target, future.result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, image, target] {
        promise->addResult(cover(image, target));
        promise->finish();
    });
    // The screen-sized copy is what stays; the image cache need not keep the
    // original, it decodes it again from the downloaded bytes when asked.
    if (ServiceLocator::instance().isRegistered<ServiceImages>())
        di<ServiceImages>().release(url);
}

void WidgetNetworkImage::onScaled(const QString &url, QSize target, const QImage &scaled)
{
    if (url != m_url)
        return;
    // Resized meanwhile while hidden, where no resize event comes: made
    // again at the new size, so a carousel's next page is ready before it
    // slides in.
    if (target != targetSize()) {
        ++m_job;
        load();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    setScaled(pixmap);
    m_scaledKey = (quint64(target.width()) << 32) | quint64(target.height());
    sharedScaled().insert(sharedKey(url, target), new QPixmap(m_scaled));
    update();
    Q_EMIT loaded();
}

void WidgetNetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_scaledOnly || m_url.isEmpty())
        return;
    const QSize target = targetSize();
    const quint64 key = (quint64(target.width()) << 32) | quint64(target.height());
    if (key == m_scaledKey && !m_scaled.isNull())
        return;
    // Another size: made again from the original, which the cache decodes anew.
    setScaled({});
    ++m_job;
    load();
}

void WidgetNetworkImage::paintEvent(QPaintEvent *)
{
    if (m_scaledOnly) {
        if (!m_scaled.isNull())
            QPainter(this).drawPixmap(0, 0, m_scaled);
        return;
    }
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    const quint64 key = (quint64(target.width()) << 32) | quint64(target.height());
    if (m_scaled.isNull() || key != m_scaledKey) {
        m_scaled = QPixmap::fromImage(cover(m_image, target));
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
