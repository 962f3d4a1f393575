#pragma once

#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/tools/fonts_loader.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <optional>

// Knows which of the brand images shipped with this installation really
// exist, so that a screen can fall back to its default instead of drawing a
// hole. The catalogue "assets/build_assets.json" maps names to asset paths;
// init() tries every listed asset (and the preloader the design names) once,
// and starts the registration of the branding's fonts.
//
// Asset paths ("assets/images/loader.svg") are read below the asset base:
// ":" (the compiled-in resources) unless a test points it at a folder.
class ServiceAssets final
{
    Q_DISABLE_COPY_MOVE(ServiceAssets)
public:
    static constexpr QLatin1StringView kCatalogAsset{"assets/build_assets.json"};
    static constexpr QLatin1StringView kImagesDir{"assets/images/"};

    ServiceAssets();

    // Loads the catalogue and the preloader asset, then starts the font
    // registration without waiting for it. Runs once; later calls only log.
    // Throws when the build configuration service holds no configuration.
    QCoro::Task<void> init();

    // Whether the asset, given by its catalogue name or by its path, was
    // loaded. Anything never tried counts as missing.
    bool isAssetExists(const QString &nameOrPath) const;

    // Reads the catalogue and tries every asset it lists. A missing or broken
    // catalogue is logged and reported; what was read before the fault stays.
    QCoro::Task<void> _loadAssets();
    // Tries one asset and records the outcome; the bytes, or nothing when the
    // asset is missing, unreadable or lies outside "assets/".
    QCoro::Task<std::optional<QByteArray>> _loadAsset(QString path);

    // The catalogue as read: name -> asset path.
    const QMap<QString, QString> &assetPaths() const { return m_assetPaths; }
    const QHash<QString, bool> &loadResults() const { return m_loadResults; }
    bool isInitialized() const { return m_isInitialized; }
    const std::optional<BuildConfig> &buildConfig() const { return m_buildConfig; }

    // Seams for tests: where asset paths are read from (the fonts of the
    // font loader too), and the catalogue file when it is not the shipped one.
    void setAssetBase(const QString &base);
    QString assetBase() const { return m_assetBase; }
    void setCatalogPath(const QString &path) { m_catalogPath = path; }
    QString catalogPath() const;
    FontsLoader &fontsLoader() { return m_fontsLoader; }

    // The file an asset path is read from; empty for a path that leaves
    // "assets/".
    QString assetFilePath(const QString &path) const;

private:
    QMap<QString, QString> m_assetPaths;
    QHash<QString, bool> m_loadResults;
    bool m_isInitialized = false;
    std::optional<BuildConfig> m_buildConfig;

    QString m_assetBase = QStringLiteral(":");
    std::optional<QString> m_catalogPath;
    // Lives as long as the service: the registration it runs may outlast init().
    FontsLoader m_fontsLoader;
};
