/*
 * Loads the asset catalogue, tries each listed file once and remembers by path whether it could be
 * read; isAssetExists() answers from those results without touching the disk. init() runs the
 * steps in order: catalogue, build configuration, the preloader image named there, then fonts.
 * Every asset path passes through assetFilePath(), which turns it into a file below the asset base
 * or refuses it.
 */
#include "app/services/service_assets.h"

#include "app/app_resources.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_stack_trace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// Files saved by Windows editors often start with a byte order mark, which
// the JSON decoder refuses.
QByteArray withoutByteOrderMark(QByteArray bytes)
{
    // Only a mark at the very start is cut, exactly its three bytes.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

} // namespace

ServiceAssets::ServiceAssets()
{
    initAppResources();
}

void ServiceAssets::setAssetBase(const QString &base)
{
    m_assetBase = base;
    // The font loader keeps its own base, so both have to be moved together.
    m_fontsLoader.setAssetBase(base);
}

QString ServiceAssets::catalogPath() const
{
    // A path given to setCatalogPath() is opened as it stands, without the asset base or the
    // "assets/" check.
    return m_catalogPath.value_or(assetFilePath(kCatalogAsset));
}

QString ServiceAssets::assetFilePath(const QString &path) const
{
    // Asset paths come from a file a brand edits; one that climbs out of the
    // program's assets is not an asset.
    const QString clean = QDir::cleanPath(path);
    // Tested after cleaning, so that ".." cannot hide behind the prefix: "assets/images/../../x"
    // becomes "x" and is refused, while "assets/./a.svg" becomes "assets/a.svg" and passes.
    if (!clean.startsWith(u"assets/"_s))
        return {};
    return m_assetBase + u'/' + clean;
}

QCoro::Task<void> ServiceAssets::init()
{
    if (m_isInitialized) {
        logT(u"Skip - already init"_s);
        co_return;
    }
    // Set before the first co_await, so a call that arrives during loading returns at once instead
    // of loading twice. Such a caller does not wait for the results.
    m_isInitialized = true;
    co_await _loadAssets();

    m_buildConfig = di<ServiceOrneloBuildConfig>().getBuildConfig();

    const QString preloader = m_buildConfig->generalConfig.designConfig.preloaderFile.value_or(QString());
    // Only the part after the last slash counts: "a/b/loader.svg" is tried as
    // "assets/images/loader.svg". A text that is empty or ends in a slash gives no name and is
    // skipped.
    const QString name = preloader.section(u'/', -1);
    if (!name.isEmpty())
        co_await _loadAsset(QString(kImagesDir) + name);

    // Screens show the fallback family until a font arrives; nobody waits.
    m_fontsLoader.loadFonts(*m_buildConfig);
}

QCoro::Task<void> ServiceAssets::_loadAssets()
{
    // Faults end in the catch below, so init() goes on to the preloader and fonts even without a
    // catalogue.
    try {
        const QString path = catalogPath();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw failure(u"cannot read [%1]: %2"_s.arg(path, file.errorString()));
        const QByteArray text = withoutByteOrderMark(file.readAll());
        // An empty or blank file passes as a catalogue without entries and is not reported.
        if (!text.trimmed().isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
            if (error.error != QJsonParseError::NoError)
                throw failure(u"[%1] is not valid JSON: %2"_s.arg(path, error.errorString()));
            if (!doc.isObject())
                throw failure(u"[%1] is not a JSON object"_s.arg(path));

            // A bad entry is reported, but does not hide the good ones.
            const QJsonObject catalog = doc.object();
            QStringList badKeys;
            for (auto it = catalog.begin(); it != catalog.end(); ++it) {
                if (it.value().isString())
                    m_assetPaths.insert(it.key(), it.value().toString());
                else
                    badKeys << it.key();
            }

            // Several names may share one path; two names for "assets/images/a.svg" lead to a
            // single read.
            QStringList tried;
            for (const QString &assetPath : std::as_const(m_assetPaths)) {
                if (tried.contains(assetPath))
                    continue;
                tried << assetPath;
                co_await _loadAsset(assetPath);
            }

            // Thrown only after the good entries are loaded; the catch below turns it into the
            // report.
            if (!badKeys.isEmpty())
                throw failure(u"[%1]: the values of %2 are not texts"_s.arg(path, badKeys.join(u", "_s)));
        }
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        logE(u"Failed load assets"_s, error);
        CrashReporter::captureException(u"Failed load assets: "_s + error, currentStackTrace());
    }
}

QCoro::Task<std::optional<QByteArray>> ServiceAssets::_loadAsset(QString path)
{
    logI(u"Попытка загрузить файл: "_s + path);
    const QString file = assetFilePath(path);
    if (!file.isEmpty()) {
        QFile asset(file);
        if (asset.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = asset.readAll();
            // readAll() signals a fault only through error(), so this keeps a partly read file
            // from counting as loaded. An empty file does count.
            if (asset.error() == QFileDevice::NoError) {
                m_loadResults.insert(path, true);
                logI(u"Файл "_s + path + u" успешно загружен"_s);
                co_return bytes;
            }
        }
    }
    // Recorded under the path as it was passed, not the cleaned one, so a lookup by path needs the
    // same spelling.
    m_loadResults.insert(path, false);
    logI(u"Ошибка при загрузке файла: "_s + path + u". Файл не существует или недоступен."_s);
    co_return std::nullopt;
}

// The argument is first taken as a tried path, then as a catalogue name that leads to one. An
// unknown name turns into "fake", which can never be recorded as loaded because it lies outside
// "assets/".
bool ServiceAssets::isAssetExists(const QString &nameOrPath) const
{
    if (m_loadResults.contains(nameOrPath))
        return m_loadResults.value(nameOrPath);
    return m_loadResults.value(m_assetPaths.value(nameOrPath, u"fake"_s), false);
}
