#pragma once

#include "app/services/service_images.h"

#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Loads the pictures of recommended dishes through the program's one image
// cache (so the same link rules, byte cap, parallel limit and memory bound
// hold as for every other picture), logs every load, and, when the design's
// "background_dish" is "color_left" or "color_right", reads the bottom-left
// or bottom-right pixel of each picture for the card's background.
//
// The pixel is read from the picture the cache has already decoded for the
// card: a picture is never decoded twice for its colour. When a colour is
// stored, EventDishImageLoaded names the link, and cards showing it redraw.
//
//     di<ServiceDishImages>().getImageFile(url, this, [this](const QImage &image, const QString &error) { ... });
class ServiceDishImages final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceDishImages)
public:
    using Callback = ServiceImages::Callback;

    // The colours are a few bytes each, but links come from the terminal and
    // a display runs for months: past this many, the map starts again (a
    // card still on screen gets its colour back at its next load).
    static constexpr int kMaxColors = 4096;
    // What a download asks the server for: the raster formats a dish
    // picture may come in.
    static constexpr QByteArrayView kAccept{"image/png,image/bmp,image/jpg,image/tiff,image/gif,image/jpeg,image/webp"};

    ServiceDishImages();
    ~ServiceDishImages() override;

    // Loads the picture and calls back once, on the user-interface thread,
    // while `context` lives (no context: always); exactly one of image and
    // error is set. Every load is logged, failures at error level.
    void getImageFile(const QString &url, QObject *context, Callback callback);

    // The card background for the picture at `url`: nothing in the default
    // mode, the stored edge colour in the edge modes (nothing until the
    // picture has loaded), the mode text read as a colour otherwise.
    std::optional<QColor> getColor(const QString &url);

    // Forgets the edge colours; the pictures stay in the image cache.
    void clearCache();

    // The colour of the bottom-left (`left`) or bottom-right pixel of a
    // decoded picture, alpha included; nothing for an empty picture.
    static std::optional<QColor> extractColor(const QImage &image, bool left);

    // The decoded picture the image cache holds for `url`, without loading
    // it; a null picture when it holds none.
    QImage getFileFromCache(const QString &url) const;

    // Loads started and not yet finished.
    int loadsInProgress() const { return m_loading; }

    static bool isEdgeMode(const std::optional<QString> &mode);

private:
    struct Load;
    // Reads "background_dish"; a change of mode forgets the colours, so that
    // colours sampled at another edge are never reused.
    void _checkDesign();
    // Counts the load, takes the picture from the cache or downloads it, and
    // hands it to _onLoaded.
    void _fetchAndCacheImage(const std::shared_ptr<Load> &load);
    void _onLoaded(const Load &load, const QImage &image, const QString &error);

    QHash<QString, QColor> m_colors;
    std::optional<QString> m_mode;
    int m_loading = 0;
};
