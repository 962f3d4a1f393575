#include "app/libs/ornelo_core/tools/fonts_loader.h"

#include "app/app_resources.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/utils/utils_stack_trace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QResource>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kDefaultFamily = u"Pragmatica"_s;

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// "{Pragmatica, Helsa Display}"
QString setText(const QStringList &names)
{
    return u"{"_s + names.join(u", "_s) + u"}"_s;
}

// The font manifest: a JSON list of {"family": ..., "fonts": [{"asset": ...}]}.
QJsonArray readManifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(u"cannot read [%1]: %2"_s.arg(path, file.errorString()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw failure(u"[%1] is not valid JSON: %2"_s.arg(path, error.errorString()));
    if (!doc.isArray())
        throw failure(u"[%1] is not a JSON list"_s.arg(path));
    return doc.array();
}

// Makes text set in `family` use `faces`, unless that is their own name.
void answerAlsoTo(const QString &family, const QStringList &faces)
{
    if (faces.contains(family, Qt::CaseInsensitive))
        return;
    QStringList substitutes = QFont::substitutes(family);
    for (const QString &face : faces)
        if (!substitutes.contains(face, Qt::CaseInsensitive))
            substitutes << face;
    QFont::insertSubstitutions(family, substitutes);
}

// The read-only mappings of files, whose pages the kernel fills again from
// the file when they are read after a drop.
struct ReadOnlyFileRange {
    quintptr from = 0;
    quintptr to = 0;
};

QList<ReadOnlyFileRange> readOnlyFileMappings()
{
    QList<ReadOnlyFileRange> ranges;
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return ranges;
    // Read whole: the file tells no size, so it looks empty to atEnd().
    const QByteArray text = maps.readAll();
    for (const QByteArray &line : text.split('\n')) {
        // "start-end perms offset dev inode path"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/') || !fields[1].startsWith("r-") || !fields[1].endsWith('p'))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool okFrom = false;
        bool okTo = false;
        const quintptr from = range.value(0).toULongLong(&okFrom, 16);
        const quintptr to = range.value(1).toULongLong(&okTo, 16);
        if (okFrom && okTo)
            ranges.append({from, to});
    }
    return ranges;
}

// Registering a font has the font database read all of it (it checks every
// glyph for the characters the face covers). For a font built into the
// program that read would keep each page of it in the program's memory for
// the rest of the day, though drawing needs a part, and none at all when the
// system has the same face: the pages go back, and those that drawing reads
// come again from the program file.
void releaseScannedPages(const QByteArray &bytes, const QList<ReadOnlyFileRange> &readOnly)
{
#ifdef Q_OS_LINUX
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const auto first = quintptr(bytes.constData());
    const quintptr begin = (first + page - 1) & ~(page - 1);
    const quintptr end = (first + quintptr(bytes.size())) & ~(page - 1);
    const bool inFile = std::any_of(readOnly.cbegin(), readOnly.cend(),
                                    [&](const ReadOnlyFileRange &r) { return r.from <= begin && end <= r.to; });
    if (end <= begin || !inFile)
        return;
    if (madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED) != 0)
        logW(u"the pages read to register a font stay in memory: %1"_s.arg(QString::fromLocal8Bit(strerror(errno))));
#else
    Q_UNUSED(bytes);
    Q_UNUSED(readOnly);
#endif
}

// The buffers handed to the font database, which reads them all again each
// time a font is added.
QList<QByteArray> &fontBuffers()
{
    static QList<QByteArray> buffers;
    return buffers;
}

// Once the fonts of a batch are in and the database has read them.
void releaseFontPages()
{
    QFontDatabase::families();
    // The mappings are read once for all the buffers.
    const QList<ReadOnlyFileRange> readOnly = readOnlyFileMappings();
    for (const QByteArray &bytes : std::as_const(fontBuffers()))
        releaseScannedPages(bytes, readOnly);
}

// Hands font data to the font database and makes its faces answer to
// `family` too. Returns the families the data holds; throws when the database
// refuses the data.
QStringList registerFontData(const QByteArray &bytes, const QString &family, const QString &source)
{
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0)
        throw failure(u"the font data of [%1] is not a font the text engine can use"_s.arg(source));
    fontBuffers().append(bytes);
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw failure(u"the font [%1] names no family"_s.arg(source));
    answerAlsoTo(family, families);
    return families;
}

} // namespace

void FontsLoader::installBundledFonts()
{
    static bool installed = false;
    if (installed)
        return;
    if (!hasGuiApplication()) {
        logE(u"the bundled fonts need the application object; texts use the system fonts"_s);
        return;
    }
    installed = true;
    initAppResources();

    FontsLoader loader;
    QJsonArray manifest;
    try {
        manifest = readManifest(loader.assetFilePath(kFontManifestAsset));
    } catch (const std::exception &e) {
        logE(u"the font manifest was not read; texts use the system fonts"_s, exceptionText(e));
        CrashReporter::captureException(u"the font manifest was not read: "_s + exceptionText(e), currentStackTrace());
        return;
    }

    // Several families share a face; each file is registered once.
    QHash<QString, QStringList> registered;
    for (const auto &entry : std::as_const(manifest)) {
        const QString family = entry.toObject().value(u"family"_s).toString();
        if (family.isEmpty())
            continue;
        QStringList faces;
        const QJsonArray fonts = entry.toObject().value(u"fonts"_s).toArray();
        for (const auto &font : fonts) {
            const QString asset = font.toObject().value(u"asset"_s).toString();
            if (asset.isEmpty())
                continue;
            try {
                if (!registered.contains(asset))
                    registered.insert(asset,
                                      registerFontData(readFontFile(loader.assetFilePath(asset)), family, asset));
                else
                    answerAlsoTo(family, registered.value(asset));
                for (const QString &f : registered.value(asset))
                    if (!faces.contains(f))
                        faces << f;
            } catch (const std::exception &e) {
                logE(u"the bundled font [%1] of family %2 was not registered"_s.arg(asset, family), exceptionText(e));
                CrashReporter::captureException(u"a bundled font was not registered: "_s + exceptionText(e),
                                                currentStackTrace());
            }
        }
        logI(u"bundled font family %1 -> %2"_s.arg(family, faces.join(u", "_s)));
    }

    // Text drawn without a style of its own looks like the rest of the display.
    QFont font = QGuiApplication::font();
    font.setFamilies({kDefaultFamily});
    QGuiApplication::setFont(font);
    releaseFontPages();
}

QCoro::Task<void> FontsLoader::loadFonts(BuildConfig config)
{
    // Start-up goes on to its first frame; the brand's families follow, and
    // until then texts are set in the fallback family.
    const std::weak_ptr<Life> life = m_life;
    co_await QCoro::sleepFor(0ms);
    if (life.expired())
        co_return;
    QStringList families;
    QStringList assets;
    QStringList manifest;
    QFileInfoList local;
    try {
        families = _extractFontFamilies(config);
        assets = _getFontsAssets();
    } catch (const std::exception &e) {
        logE(u"font families not registered"_s, exceptionText(e));
        CrashReporter::captureException(u"font families not registered: "_s + exceptionText(e), currentStackTrace());
        co_return;
    }
    // Without the manifest every named family is looked for in the files; a
    // family the program carries is then registered a second time, which is
    // harmless.
    try {
        manifest = _getFontManifest();
    } catch (const std::exception &e) {
        logE(u"the font manifest was not read"_s, exceptionText(e));
        CrashReporter::captureException(u"the font manifest was not read: "_s + exceptionText(e), currentStackTrace());
    }
    local = _getLocalFonts();

    bool registered = false;
    for (const QString &family : std::as_const(families)) {
        try {
            registered = _loadFamily(family, assets, manifest, local) || registered;
        } catch (const std::exception &e) {
            logE(u"font family "_s + family + u" not registered"_s, exceptionText(e));
            CrashReporter::captureException(u"font family %1 not registered: %2"_s.arg(family, exceptionText(e)),
                                            currentStackTrace());
        }
        // One font file at a time: the screens keep drawing in between.
        co_await QCoro::sleepFor(0ms);
        if (life.expired())
            co_return;
    }
    // What was laid out in the fallback family is laid out again in the brand's.
    if (registered && ServiceLocator::instance().isRegistered<ToolsEventBus>())
        di<ToolsEventBus>().post(EventDesignUpdate{});
}

bool FontsLoader::_loadFamily(const QString &family, const QStringList &assets, const QStringList &manifest,
                              const QFileInfoList &local) const
{
    // An empty name would match every font file there is.
    if (family.isEmpty())
        return false;
    for (const QString &declared : manifest) {
        if (declared.contains(family)) {
            logT(u"Skip font family "_s + family + u" from FontManifest"_s);
            return false;
        }
    }

    const QString prefix = QString(kFontsAssetPrefix) + u'/' + family;
    QString source;
    QByteArray bytes;
    for (const QString &asset : assets) {
        if (asset.startsWith(prefix)) {
            source = asset;
            break;
        }
    }
    if (source.isEmpty()) {
        logW(u"Not found asset for font family "_s + family + u" trying load in local"_s);
        const QFileInfo *file = nullptr;
        for (const QFileInfo &candidate : local) {
            if (candidate.fileName().section(u'.', 0, 0) == family) {
                file = &candidate;
                break;
            }
        }
        if (!file)
            return false;
        logI(u"Found local file for font family "_s + file->fileName());
        source = file->absoluteFilePath();
        bytes = readFontFile(source);
    } else {
        bytes = readFontFile(assetFilePath(source));
    }

    const QStringList faces = registerFontData(bytes, family, source);
    releaseFontPages();
    logI(u"font family %1 registered from [%2] as %3"_s.arg(family, source, setText(faces)));
    return true;
}

QStringList FontsLoader::_extractFontFamilies(const BuildConfig &config)
{
    QStringList found;
    const auto addPresets = [&found](const DesignConfig &design) {
        for (const auto *preset : {&design.designConfigBasic, &design.designConfigClassic, &design.designConfigModern})
            _findFontFamilies(preset->value_or(QJsonObject()), found);
    };
    addPresets(config.generalConfig.designConfig);
    for (const Localization &localization : config.localizations) {
        addPresets(localization.designConfig);
        for (const Brand &brand : localization.brands)
            addPresets(brand.designConfig);
    }
    logI(u"Founded fonts "_s + setText(found));
    return found;
}

void FontsLoader::_findFontFamilies(const QJsonObject &json, QStringList &found)
{
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QJsonValue value = it.value();
        if (it.key() == u"font_family"_s && value.isString()) {
            if (!found.contains(value.toString()))
                found << value.toString();
        } else if (value.isObject()) {
            _findFontFamilies(value.toObject(), found);
        }
    }
}

QStringList FontsLoader::_getFontsAssets() const
{
    initAppResources();
    const QString root = assetFilePath(u"assets"_s);
    QStringList names;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = u"assets/"_s + QDir(root).relativeFilePath(it.next());
        if (name.startsWith(kFontsAssetPrefix))
            names << name;
    }
    names.sort();
    return names;
}

QStringList FontsLoader::_getFontManifest() const
{
    initAppResources();
    QStringList families;
    const QJsonArray entries = readManifest(assetFilePath(kFontManifestAsset));
    for (const auto &entry : entries) {
        const QJsonValue family = entry.toObject().value(u"family"_s);
        if (family.isString())
            families << family.toString();
    }
    return families;
}

QFileInfoList FontsLoader::_getLocalFonts() const
{
    const QFileInfoList files = _getAllFilesFromDir(localDir());
    logI(u"Found %1 files in local dir"_s.arg(files.size()));
    QFileInfoList fonts;
    for (const QFileInfo &file : files) {
        const QStringList parts = file.fileName().split(u'.');
        if (parts.size() >= 2 && (parts.at(1) == u"ttf"_s || parts.at(1) == u"otf"_s)) {
            logI(u"Found font "_s + file.fileName() + u" files in local dir"_s);
            fonts << file;
        }
    }
    return fonts;
}

QFileInfoList FontsLoader::_getAllFilesFromDir(const QString &dir)
{
    if (dir.isEmpty())
        return {};
    return QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

QString FontsLoader::localDir() const
{
    return m_localDir.value_or(AppPaths::documentsDir());
}

QString FontsLoader::assetFilePath(const QString &assetName) const
{
    return m_assetBase + u'/' + assetName;
}

QByteArray FontsLoader::readFontFile(const QString &path)
{
    // A font built into the program is stored uncompressed: the font database
    // then reads it where it lies in the program's own mapped image, shared
    // and never copied, rather than in a private copy of its 300-450 kB.
    if (path.startsWith(u':')) {
        const QResource resource(path);
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data() &&
            resource.size() > 0 && resource.size() <= kMaxFontFileBytes)
            return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(u"cannot read [%1]: %2"_s.arg(path, file.errorString()));
    if (file.size() > kMaxFontFileBytes)
        throw failure(
            u"[%1] holds %2 bytes, more than a font may (%3)"_s.arg(path).arg(file.size()).arg(kMaxFontFileBytes));
    // Only as much as the file holds: the font database keeps the buffer, so
    // asking for the cap would keep 20 MB reserved for every font. One byte
    // more shows a file that grew while it was read.
    const qint64 size = file.size();
    QByteArray bytes = file.read(size + 1);
    if (bytes.size() > size)
        throw failure(u"[%1] changed while it was read"_s.arg(path));
    if (bytes.isEmpty())
        throw failure(u"[%1] is empty"_s.arg(path));
    return bytes;
}
