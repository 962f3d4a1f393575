#pragma once

#include "app/libs/ornelo_core/models/build_config.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// Holds the build configuration for the life of the process. It is loaded
// from the shipped "build_config.json" at start-up; the debug screen may
// replace it with one from the configuration service and return to the
// shipped one later.
//
// Whoever depends on the configuration (the design service) hooks into
// setOnConfigApplied() and is called synchronously every time a new
// configuration is stored.
class ServiceOrneloBuildConfig final
{
    Q_DISABLE_COPY_MOVE(ServiceOrneloBuildConfig)
public:
    using ConfigAppliedHook = std::function<void(const BuildConfig &)>;

    static constexpr std::chrono::milliseconds kFetchTimeout{30000};

    ServiceOrneloBuildConfig();

    // Start-up load of the shipped file. When the file is missing or broken an
    // empty configuration takes its place (and the fault is reported), so
    // texts and design still resolve, to their built-in values.
    QCoro::Task<void> init();
    // Loads the shipped file; false on any failure, never throws.
    QCoro::Task<bool> initFromFile();
    // One GET to the configuration service with `secret` as the whole
    // "Authorization" header. HTTPS only ("http://" is upgraded), except for
    // loopback hosts. Throws on a network error, a status outside 2xx, a time-out
    // or a body that is not a valid configuration.
    QCoro::Task<BuildConfig> fetchFromBackEnd(QString secret, QString url);

    // Stores the configuration, then calls the hook. If the hook throws, the
    // new configuration stays stored and the exception passes to the caller.
    void setBuildConfig(BuildConfig config);
    // Throws std::logic_error before any configuration was stored.
    const BuildConfig &getBuildConfig() const;
    bool hasBuildConfig() const { return m_buildConfig.has_value(); }
    bool isLoadedFromFile() const { return m_isLoadedFromFile; }

    // Where the shipped configuration is read from (tests point it at a file).
    void setAssetPath(const QString &path) { m_assetPath = path; }
    QString assetPath() const { return m_assetPath; }
    void setFetchTimeout(std::chrono::milliseconds timeout) { m_fetchTimeout = timeout; }

    // Called with every configuration that setBuildConfig() stores. Process-wide:
    // the hook must reach its service through di<>() rather than capture it.
    static void setOnConfigApplied(ConfigAppliedHook hook);

    // The configuration service values the debug screen starts from. The
    // built-in ones are the settings configServiceUrl and configServiceSecret.
    static QString debugUrl();
    static void setDebugUrl(const QString &url);
    static QString debugSecret();
    static void setDebugSecret(const QString &secret);
    static void restoreBuiltInDebugValues();
    // True while a configuration loaded by URL is shown; relative image links
    // are then taken against the configuration service's host.
    static bool isDevMode();
    static void setDevMode(bool on);

    static QString defaultAssetPath();
    // The URL fetchFromBackEnd() requests for `url`: every "http://" becomes
    // "https://" unless the host is a loopback address. Throws
    // std::invalid_argument for anything that is not then an https URL with
    // a host (or plain http to loopback).
    static QUrl requestUrl(const QString &url);

private:
    static ConfigAppliedHook &onConfigApplied();

    std::optional<BuildConfig> m_buildConfig;
    bool m_isLoadedFromFile = false;
    QString m_lastFileError;
    QString m_assetPath = defaultAssetPath();
    std::chrono::milliseconds m_fetchTimeout = kFetchTimeout;
};
