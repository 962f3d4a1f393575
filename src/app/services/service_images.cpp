/*
 * Loads images by link from three sources in turn: decoded images in memory, kept encoded bytes,
 * then a network manager with a disk cache. Requests for one link share a single entry in the
 * waiter table, so they cause one download. The queue feeds a limited number of replies; a
 * finished reply is checked, decoded on a pool thread, and its result comes back to the service's
 * own thread, which fills the caches and runs the waiting callbacks. The tables have no lock: only
 * the service's thread touches them, and the pool job works on its own copy of the bytes.
 */
#include "app/services/service_images.h"

#include "support/app/app_paths.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_thread_hand_over.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPromise>
#include <QSvgRenderer>
#include <QThreadPool>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool isSvgUrl(const QString &url)
{
    return QUrl(url).path().endsWith(u".svg"_s, Qt::CaseInsensitive);
}

// A 1920x1080 image at 4 bytes a pixel costs 8100, so eight of them fit the bound of 65536. The
// minimum of 1 keeps tiny images from being free, which would let them pile up without limit.
qsizetype imageCost(const QImage &image)
{
    // In kilobytes, so the 64 MB bound fits the cache's int costs.
    return qMax<qsizetype>(1, image.sizeInBytes() / 1024);
}

} // namespace

ServiceImages::ServiceImages()
{
    m_nam = new QNetworkAccessManager(this);
    m_diskDir = AppPaths::imageCacheDir();
    auto *disk = new QNetworkDiskCache(m_nam);
    disk->setCacheDirectory(m_diskDir);
    disk->setMaximumCacheSize(kDiskCacheBytes);
    m_nam->setCache(disk);
    // Redirects from https down to http are not followed. Where a followed chain ends is checked
    // again in _onFinished().
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_memory.setMaxCost(kMemoryCacheBytes / 1024);
    m_encoded.setMaxCost(kEncodedCacheBytes / 1024);
}

ServiceImages::~ServiceImages()
{
    // Replies finishing during teardown must not call back into a half-gone
    // service.
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_running)) {
        if (reply) {
            // The connections go first because abort() emits finished at once: _onFinished() would
            // then remove entries from m_running while this loop walks it, and start queued
            // downloads.
            reply->disconnect(this);
            reply->abort();
        }
    }
}

bool ServiceImages::isAllowedUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == "http"_L1 || scheme == "https"_L1;
}

QImage ServiceImages::cached(const QString &url) const
{
    // The lookup also marks the entry as recently used. The returned QImage shares the pixels, so
    // it stays valid after the cache drops its own object.
    if (const QImage *image = m_memory.object(url))
        return *image;
    return {};
}

void ServiceImages::insert(const QString &url, const QImage &image)
{
    // A null image must stay out: fetch() takes any entry in memory as a success and would hand it
    // over without an error.
    if (!image.isNull())
        m_memory.insert(url, new QImage(image), imageCost(image));
}

void ServiceImages::precache(const QString &url)
{
    // An entry in m_waiters means the link is queued, downloading or decoding, even when its list
    // is empty, as it is after a precache.
    if (m_memory.contains(url) || m_waiters.contains(url))
        return;
    fetch(url, nullptr, {});
}

void ServiceImages::fetch(const QString &url, QObject *context, Callback callback, const QByteArray &accept)
{
    // On a hit the callback runs before fetch() returns, so callers must be ready for it at once.
    // Links put in by insert() are also found here, before the link check.
    if (const QImage *image = m_memory.object(url)) {
        if (callback)
            callback(*image, {});
        return;
    }
    if (!isAllowedUrl(url)) {
        const QString error = u"Refused image link (only http and https are fetched): "_s + url;
        logE(error);
        _noteFailure(url, Failure::refused);
        if (callback)
            callback({}, error);
        return;
    }
    // Read before the next line, since operator[] creates the entry and the link would then always
    // look pending.
    const bool pending = m_waiters.contains(url);
    QList<Waiter> &list = m_waiters[url];
    if (callback)
        list.append({QPointer<QObject>(context), context != nullptr, std::move(callback)});
    // A caller that joins a running load only adds its callback; its Accept value is dropped.
    if (pending)
        return;
    // Released after it was drawn: decoded again, without the network.
    if (const Encoded *encoded = m_encoded.object(url)) {
        m_servedFromCache.insert(url);
        _decode(url, encoded->bytes, encoded->svg);
        return;
    }
    if (!accept.isEmpty())
        m_accept.insert(url, accept);
    m_queue.enqueue(url);
    _pump();
}

void ServiceImages::_pump()
{
    // With six links asked for at once, four start and two stay queued until _onFinished() frees a
    // place and calls this again.
    while (m_running.size() < kMaxParallel && !m_queue.isEmpty())
        _start(m_queue.dequeue());
}

void ServiceImages::_start(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kTransferTimeoutMs);
    if (const QByteArray accept = m_accept.take(url); !accept.isEmpty())
        request.setRawHeader("Accept", accept);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = m_nam->get(request);
    m_running.insert(url, reply);
    m_peakRunning = qMax(m_peakRunning, int(m_running.size()));

    // The cap is checked on the announced length first and then on what
    // actually arrives, since a server may announce nothing or lie.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > m_maxImageBytes) {
            // Set before abort(), which emits finished synchronously: _onFinished() reads the mark
            // to report the size and not a cancelled request.
            reply->setProperty("gd_too_large", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > m_maxImageBytes && !reply->property("gd_too_large").toBool()) {
            reply->setProperty("gd_too_large", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { _onFinished(reply, url); });
}

void ServiceImages::_onFinished(QNetworkReply *reply, const QString &url)
{
    reply->deleteLater();
    m_running.remove(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    QByteArray bytes;
    Failure failure = Failure::refused;
    // Tested first because an aborted reply also carries OperationCanceledError, whose value 5
    // would make the failure transient below.
    if (reply->property("gd_too_large").toBool()) {
        error = u"Image larger than %1 bytes: "_s.arg(m_maxImageBytes) + url;
    } else if (status >= 400 && status < 500) {
        error = u"Image download failed (HTTP %1): "_s.arg(status) + url;
    } else if (reply->error() != QNetworkReply::NoError) {
        error = u"Image download failed (%1): "_s.arg(reply->errorString()) + url;
        // Below 200 Qt numbers the failures of the connection itself (and of
        // a proxy); 5xx answers land in the 400s.
        if (int(reply->error()) < 200 || status >= 500)
            failure = Failure::transient;
    } else if (status != 0 && (status < 200 || status >= 300)) {
        error = u"Image download failed (HTTP %1): "_s.arg(status) + url;
        if (status >= 500)
            failure = Failure::transient;
    } else if (!isAllowedUrl(reply->url().toString())) {
        // reply->url() is the address after redirects, so this judges the end of the chain and not
        // the link that was asked for.
        error = u"Image link redirected off http(s): "_s + url;
    } else {
        if (reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool())
            m_servedFromCache.insert(url);
        bytes = reply->readAll();
        if (bytes.size() > m_maxImageBytes)
            error = u"Image larger than %1 bytes: "_s.arg(m_maxImageBytes) + url;
    }
    // The place is refilled before decoding and callbacks, so neither holds up the next download.
    // The waiter entry stays until _complete(), and later requests for this link keep joining it.
    _pump();
    if (!error.isEmpty()) {
        logE(error);
        _noteFailure(url, failure);
        _complete(url, {}, error);
        return;
    }
    _decode(url, std::move(bytes),
            isSvgUrl(url) || reply->header(QNetworkRequest::ContentTypeHeader)
                                 .toString()
                                 .startsWith(u"image/svg"_s, Qt::CaseInsensitive));
}

// Runs on a pool thread, so it is static and works only from its arguments.
ServiceImages::Decoded ServiceImages::_decodeBytes(const QByteArray &bytes, bool svg)
{
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return {{}, u"Not a readable SVG image"_s};
        // A default size of 24x24 is drawn at 512x512, and 100x50 at 1024x512: the shorter side
        // becomes 512. An SVG without a usable size is taken as square.
        QSize size = renderer.defaultSize();
        if (size.isEmpty())
            size = QSize(512, 512);
        // Drawn large enough for any avatar or card on a full-HD panel.
        size.scale(512, 512, Qt::KeepAspectRatioByExpanding);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, which would show through wherever the SVG draws
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return {image, {}};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asked before decoding, so a 20000x10000 picture can be read straight to 4096x2048. If the
    // format cannot tell its size, the picture is read unscaled.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {{}, u"Not a readable image: "_s + reader.errorString()};
    // Premultiplied is what the painter draws fastest.
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    else
        image.convertTo(QImage::Format_RGB32);
    return {image, {}};
}

void ServiceImages::_decode(const QString &url, QByteArray bytes, bool svg)
{
    auto promise = std::make_shared<QPromise<Decoded>>();
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, url, bytes, svg] {
        watcher->deleteLater();
        UtilsThreadHandOver::takeOver();
        const QFuture<Decoded> future = watcher->future();
        // A promise destroyed before it got a result still finishes its future; result() would
        // then have nothing to return.
        const Decoded decoded = future.resultCount() > 0 ? future.result() : Decoded{{}, u"Image not decoded"_s};
        if (!decoded.error.isEmpty()) {
            logE(decoded.error + u": "_s + url);
            _noteFailure(url, Failure::refused);
            _complete(url, {}, decoded.error + u": "_s + url);
            return;
        }
        m_memory.insert(url, new QImage(decoded.image), imageCost(decoded.image));
        // After release() the image is decoded from these same bytes, so the kept entry is left
        // alone.
        if (!m_encoded.contains(url))
            m_encoded.insert(url, new Encoded{bytes, svg}, qMax<qsizetype>(1, bytes.size() / 1024));
        m_failures.remove(url);
        // Passed from the decoded result and not looked up again, since the cache does not keep an
        // image that costs more than its whole bound.
        _complete(url, decoded.image, {});
    });
    // Set after the finished signal is connected, so that a quick result cannot be missed.
    watcher->setFuture(promise->future());
    promise->start();
    std::function<void()> job = [promise, bytes, svg] {
        UtilsThreadHandOver::takeOver();
        Decoded decoded = _decodeBytes(bytes, svg);
        // Each handOver() comes before data goes to the other thread, and takeOver() opens the
        // receiving side; keep this order when moving lines.
        UtilsThreadHandOver::handOver();
        promise->addResult(std::move(decoded));
        promise->finish();
    };
    UtilsThreadHandOver::handOver();
    QThreadPool::globalInstance()->start(std::move(job));
}

void ServiceImages::_complete(const QString &url, const QImage &image, const QString &error)
{
    // Taken out before the callbacks run: one of them may fetch the same link again, which then
    // starts a fresh entry and leaves this list unchanged.
    const QList<Waiter> waiters = m_waiters.take(url);
    for (const Waiter &waiter : waiters) {
        // A null pointer alone could mean that no context was given or that it has been destroyed;
        // hasContext tells them apart, and only the second is skipped.
        if (waiter.hasContext && !waiter.context)
            continue;
        if (waiter.callback)
            waiter.callback(image, error);
    }
    m_servedFromCache.remove(url);
}

void ServiceImages::_noteFailure(const QString &url, Failure failure)
{
    // A new link arriving at 1024 entries empties the whole table, after which lastFailure() gives
    // none for the earlier ones. A link already listed is just overwritten.
    if (m_failures.size() >= kMaxFailuresKept && !m_failures.contains(url))
        m_failures.clear();
    m_failures.insert(url, failure);
}

QString useGlobalLinkIfNeed(const QString &path, const QString &base)
{
    QString result = path;
    if (!path.isEmpty() && !path.toLower().startsWith(u"http"_s)) {
        QString tail = path;
        if (base.endsWith(u'/') && tail.startsWith(u'/'))
            tail.remove(0, 1);
        result = base + tail;
    }
    result.replace(u"///"_s, u"//"_s);
    return result;
}
