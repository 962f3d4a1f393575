/*
 * Loads the shipped configuration, fetches another over HTTP on request, and passes each one it
 * stores to a single process-wide hook. init() runs initFromFile() and falls back to an empty
 * configuration if nothing got stored. fetchFromBackEnd() only returns what it parsed, so its
 * caller has to hand the result to setBuildConfig(). The hook, the debug overrides and the
 * developer flag are function-local statics, so they outlive and are shared by all instances.
 */
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"

#include "app/app_resources.h"

#include "app/models/json_read.h"
#include "configs/app_settings.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// No value means the setting applies. An empty string set here still counts as an override, since
// value_or() looks only at whether a value is present.
std::optional<QString> &debugUrlOverride()
{
    static std::optional<QString> value;
    return value;
}

std::optional<QString> &debugSecretOverride()
{
    static std::optional<QString> value;
    return value;
}

bool &devMode()
{
    static bool value = false;
    return value;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Files saved by Windows editors often start with a byte order mark, which
// the JSON decoder refuses.
QByteArray withoutByteOrderMark(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// The default asset path begins with ":/", a Qt resource, so the resources have to be initialised
// before init() can open it.
ServiceOrneloBuildConfig::ServiceOrneloBuildConfig()
{
    initAppResources();
}

QString ServiceOrneloBuildConfig::defaultAssetPath()
{
    return u":/assets/build_config.json"_s;
}

ServiceOrneloBuildConfig::ConfigAppliedHook &ServiceOrneloBuildConfig::onConfigApplied()
{
    static ConfigAppliedHook hook;
    return hook;
}

void ServiceOrneloBuildConfig::setOnConfigApplied(ConfigAppliedHook hook)
{
    onConfigApplied() = std::move(hook);
}

QCoro::Task<void> ServiceOrneloBuildConfig::init()
{
    logI(u"вызван"_s);
    logI(u"релизный режим"_s);
    m_isLoadedFromFile = co_await initFromFile();
    if (m_isLoadedFromFile)
        co_return;

    // Texts and the design need a configuration; without the shipped one the
    // display still runs, with built-in texts and the default design.
    const QString error = u"the shipped build configuration [%1] was not loaded: %2"_s.arg(m_assetPath,
                                                                                          m_lastFileError);
    CrashReporter::captureException(error);
    // A failed load can still leave a configuration behind: initFromFile() also returns false when
    // the hook throws, and by then setBuildConfig() has stored the file's content. That one is
    // kept rather than replaced by an empty one.
    if (m_buildConfig)
        co_return;
    logE(u"running with an empty build configuration"_s, error);
    try {
        setBuildConfig(BuildConfig());
    } catch (const std::exception &e) {
        // The empty configuration is stored even here, because only the hook runs after the
        // assignment; start-up goes on.
        logE(u"the empty build configuration was not applied"_s, exceptionText(e));
        CrashReporter::captureException(u"applying the empty build configuration failed: "_s + exceptionText(e));
    }
}

QCoro::Task<bool> ServiceOrneloBuildConfig::initFromFile()
{
    try {
        logI(u"вызван"_s);
        QFile file(m_assetPath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(u"cannot read [%1]: %2"_s.arg(m_assetPath, file.errorString()).toStdString());
        const QByteArray bytes = withoutByteOrderMark(file.readAll());
        logI(u"текст файла["_s + QString::fromUtf8(bytes) + u"]"_s);
        // Parsing finishes before setBuildConfig() is entered, so a broken file throws while the
        // previous configuration is still in place.
        setBuildConfig(BuildConfig::fromJson(JsonRead::rootObject(JsonRead::decode(bytes))));
        logI(u"завершен"_s);
        m_lastFileError.clear();
        co_return true;
    } catch (const std::exception &e) {
        m_lastFileError = exceptionText(e);
    } catch (...) {
        m_lastFileError = u"unknown error"_s;
    }
    LogDetail::logCaller(LogLevel::Info, std::source_location::current(), u"Ошибка"_s, m_lastFileError);
    co_return false;
}

// Upgrades the scheme first and judges the result afterwards, so plain http to a remote host
// passes as https, while ftp, a bare host name or empty text throws. The loopback exception is
// decided on the address as given, before the replacement.
QUrl ServiceOrneloBuildConfig::requestUrl(const QString &url)
{
    const QUrl given(url.trimmed());
    const bool loopbackHttp = given.scheme() == u"http"_s && isLoopbackHost(given.host());
    QString text = url.trimmed();
    if (!loopbackHttp)
        text.replace(u"http://"_s, u"https://"_s, Qt::CaseInsensitive);
    const QUrl target(text, QUrl::StrictMode);
    const bool https = target.scheme() == u"https"_s;
    if (!target.isValid() || target.host().isEmpty() || !(https || loopbackHttp))
        throw std::invalid_argument("the configuration service address must be an https URL");
    return target;
}

// Both strings are taken by value because the coroutine frame must own them across the co_await.
// An unacceptable address throws before any request is created, so the secret is not sent.
QCoro::Task<BuildConfig> ServiceOrneloBuildConfig::fetchFromBackEnd(QString secret, QString url)
{
    logI(u"вызван"_s);
    // The key must not reach any log line, even inside an error text.
    UtilsRedaction::addSecret(secret);
    const QUrl target = requestUrl(url);

    // The coroutine resumes inside the reply's own finished signal; deleting
    // the reply or its manager right there would pull them out from under Qt,
    // so both go with deleteLater once the frame ends.
    const auto later = [](QObject *o) { o->deleteLater(); };
    std::unique_ptr<QNetworkAccessManager, decltype(later)> manager(new QNetworkAccessManager, later);
    QNetworkRequest request(target);
    request.setRawHeader("Authorization", secret.toUtf8());
    // When this time runs out Qt aborts the transfer, which shows up below as
    // OperationCanceledError.
    request.setTransferTimeout(static_cast<int>(m_fetchTimeout.count()));
    // The key goes only to the host it was typed for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    std::unique_ptr<QNetworkReply, decltype(later)> reply(manager->get(request), later);
    co_await reply.get();

    // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0, which
    // separates network failures from answers with an error status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw std::runtime_error(u"the configuration service did not answer within %1 ms"_s
                                         .arg(m_fetchTimeout.count())
                                         .toStdString());
        throw std::runtime_error(
            u"the configuration service could not be reached: "_s.append(reply->errorString()).toStdString());
    }
    const QByteArray body = reply->readAll();
    // Logged before the status check, so the body of a refused request can be read in the log too.
    logI(u"ответ["_s + QString::fromUtf8(body) + u"]"_s);
    if (status < 200 || status > 299)
        throw std::runtime_error(u"the configuration service answered with status %1"_s.arg(status).toStdString());
    co_return BuildConfig::fromJson(JsonRead::rootObject(JsonRead::decode(withoutByteOrderMark(body))));
}

// The hook runs after the assignment because its receiver reads the configuration back through
// getBuildConfig(). An empty std::function tests false, so without a hook the value is just
// stored.
void ServiceOrneloBuildConfig::setBuildConfig(BuildConfig config)
{
    m_buildConfig = std::move(config);
    if (const ConfigAppliedHook &hook = onConfigApplied())
        hook(*m_buildConfig);
}

// The reference points into the stored optional: a later setBuildConfig() changes what it shows.
// Copy the value to keep it across a reload.
const BuildConfig &ServiceOrneloBuildConfig::getBuildConfig() const
{
    if (!m_buildConfig)
        throw std::logic_error("the build configuration is not initialised");
    return *m_buildConfig;
}

QString ServiceOrneloBuildConfig::debugUrl()
{
    return debugUrlOverride().value_or(AppSettings::instance().configServiceUrl());
}

void ServiceOrneloBuildConfig::setDebugUrl(const QString &url)
{
    debugUrlOverride() = url;
}

QString ServiceOrneloBuildConfig::debugSecret()
{
    return debugSecretOverride().value_or(AppSettings::instance().configServiceSecret());
}

// Registers the secret for redaction before storing it, so there is no moment when debugSecret()
// returns a value the log filter does not know.
void ServiceOrneloBuildConfig::setDebugSecret(const QString &secret)
{
    UtilsRedaction::addSecret(secret);
    debugSecretOverride() = secret;
}

// Drops only the two overrides, after which the settings show through again. The developer flag
// has to be switched separately.
void ServiceOrneloBuildConfig::restoreBuiltInDebugValues()
{
    debugUrlOverride().reset();
    debugSecretOverride().reset();
}

bool ServiceOrneloBuildConfig::isDevMode()
{
    return devMode();
}

void ServiceOrneloBuildConfig::setDevMode(bool on)
{
    devMode() = on;
}
