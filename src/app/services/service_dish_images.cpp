/*
 * Passes picture loads on to ServiceImages and, while the design asks for an edge colour, keeps
 * one corner pixel per link in m_colors. A call to getImageFile packs its arguments into a Load,
 * _fetchAndCacheImage counts it and starts the fetch, and _onLoaded stores the colour, logs the
 * result and calls the caller back. getColor only reads what _onLoaded has stored. Both bring
 * m_mode up to date through _checkDesign before they use the colours, because these are valid for
 * that one mode.
 */
#include "app/services/service_dish_images.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_mapper.h"

#include <QElapsedTimer>
#include <QPointer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> currentMode()
{
    if (!ServiceLocator::instance().isRegistered<ServiceOrneloDesign>())
        return ServiceOrneloDesign::defaultDesignConfig().backgroundDish;
    return di<ServiceOrneloDesign>().designConfig().backgroundDish;
}

// "0:00:00.250000": hours, minutes, seconds and microseconds.
QString elapsedText(qint64 nanoseconds)
{
    // Whole divisions drop what is left over: 3725250000999 ns is 3725250000 microseconds and 3725
    // seconds, which prints as 1:02:05.250000.
    const qint64 micro = nanoseconds / 1000;
    const qint64 seconds = micro / 1'000'000;
    return u"%1:%2:%3.%4"_s.arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'))
        .arg(micro % 1'000'000, 6, 10, QChar(u'0'));
}

} // namespace

struct ServiceDishImages::Load {
    QString url;
    QElapsedTimer started;
    bool fromMemory = false;
    QPointer<QObject> context;
    // A null context means either that none was given or that it has been destroyed; this flag
    // tells the two apart, and only the second suppresses the callback.
    bool hasContext = false;
    Callback callback;
};

ServiceDishImages::ServiceDishImages() = default;
ServiceDishImages::~ServiceDishImages() = default;

bool ServiceDishImages::isEdgeMode(const std::optional<QString> &mode)
{
    return mode == "color_left"_L1 || mode == "color_right"_L1;
}

void ServiceDishImages::_checkDesign()
{
    std::optional<QString> mode = currentMode();
    if (mode == m_mode)
        return;
    m_mode = std::move(mode);
    m_colors.clear();
}

void ServiceDishImages::clearCache()
{
    m_colors.clear();
}

std::optional<QColor> ServiceDishImages::extractColor(const QImage &image, bool left)
{
    if (image.isNull())
        return std::nullopt;
    // Row 0 is the top, so a 200 x 100 picture is read at (0, 99) or (199, 99).
    const int x = left ? 0 : image.width() - 1;
    const int y = image.height() - 1;
    // pixelColor gives the straight (not premultiplied) channels, as the
    // picture's file had them.
    const QColor pixel = image.pixelColor(x, y).toRgb();
    return QColor::fromRgb(pixel.red(), pixel.green(), pixel.blue(), pixel.alpha());
}

std::optional<QColor> ServiceDishImages::getColor(const QString &url)
{
    _checkDesign();
    if (!m_mode || m_mode->isEmpty() || *m_mode == "default"_L1)
        return std::nullopt;
    if (isEdgeMode(m_mode)) {
        if (url.isEmpty())
            return std::nullopt;
        const auto found = m_colors.constFind(url);
        if (found == m_colors.constEnd())
            return std::nullopt;
        return *found;
    }
    // Any other mode is read as a colour; text that cannot be read gives no colour instead of an
    // exception in the caller.
    try {
        return ToolsMapper::asColor(*m_mode);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void ServiceDishImages::getImageFile(const QString &url, QObject *context, Callback callback)
{
    _checkDesign();
    auto load = std::make_shared<Load>();
    load->url = url;
    load->context = context;
    load->hasContext = context != nullptr;
    load->callback = std::move(callback);
    _fetchAndCacheImage(load);
}

QImage ServiceDishImages::getFileFromCache(const QString &url) const
{
    if (!ServiceLocator::instance().isRegistered<ServiceImages>())
        return {};
    return di<ServiceImages>().cached(url);
}

void ServiceDishImages::_fetchAndCacheImage(const std::shared_ptr<Load> &load)
{
    // Counted before either path below, since _onLoaded takes one off however the load ends.
    // Without an image cache it runs at once, so the callback comes before getImageFile returns.
    ++m_loading;
    load->started.start();
    if (!ServiceLocator::instance().isRegistered<ServiceImages>()) {
        _onLoaded(*load, {}, u"No image cache"_s);
        return;
    }
    // Asked before the fetch: afterwards the picture may be in memory because of this very load.
    load->fromMemory = !getFileFromCache(load->url).isNull();
    // The service lives as long as the process, so the image cache always
    // calls back and every load is counted off; the caller's context is
    // checked here.
    di<ServiceImages>().fetch(
        load->url, this, [this, load](const QImage &image, const QString &error) { _onLoaded(*load, image, error); },
        kAccept.toByteArray());
}

void ServiceDishImages::_onLoaded(const Load &load, const QImage &image, const QString &error)
{
    if (image.isNull()) {
        logE(u"Ошибка при загрузке изображения: "_s + load.url, error.isEmpty() ? u"Image not loaded"_s : error);
    } else {
        // A design change while the picture loaded must not store a colour
        // of the other edge.
        _checkDesign();
        if (isEdgeMode(m_mode) && !m_colors.contains(load.url)) {
            if (const std::optional<QColor> color = extractColor(image, m_mode == "color_left"_L1)) {
                // With 4096 colours stored, a new link empties the map and becomes its only entry,
                // so the bound is never passed.
                if (m_colors.size() >= kMaxColors)
                    m_colors.clear();
                m_colors.insert(load.url, *color);
                // Posted after the insert, so that a receiver calling getColor finds the colour.
                if (ServiceLocator::instance().isRegistered<ToolsEventBus>())
                    di<ToolsEventBus>().post(EventDishImageLoaded{load.url});
            }
        }
        // isServedFromCache holds only while the callbacks run, so it is read here and not later.
        const bool fromCache = load.fromMemory || (ServiceLocator::instance().isRegistered<ServiceImages>() &&
                                                   di<ServiceImages>().isServedFromCache(load.url));
        logI(u"Конец загрузки изображения. Время["_s + elapsedText(load.started.nsecsElapsed()) + u"] Кеш["_s +
             (fromCache ? u"true"_s : u"false"_s) + u"] Очередь["_s + QString::number(m_loading) + u"] url["_s +
             load.url + u"]"_s);
    }
    // Taken off after the log line, whose queue figure thus includes this load, and before the
    // callback, which no longer sees it counted.
    --m_loading;
    if (load.hasContext && !load.context)
        return;
    if (load.callback)
        load.callback(image, error.isEmpty() && image.isNull() ? u"Image not loaded"_s : error);
}
