/*
 * Runs the start-up of ServiceAssets against a temporary asset tree and checks what it then knows,
 * logs and refuses to read. A test usually builds an AssetsFixture, writes files and a catalogue
 * into it, calls init() and looks at isAssetExists, loadResults and the captured log. Files have
 * to be in place before init(), because a second init() does not read the catalogue again. The
 * last test leaves the fixture out and loads the catalogue from the service's default location.
 */
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/services/service_assets.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Creates missing parent directories and replaces existing content. A file that cannot be opened
// aborts the whole run, since later results would mean nothing. The QFile destructor flushes and
// closes, so the bytes can be read once this returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// Counts matching lines, not occurrences: a line holding the text twice adds one. The match is
// case-sensitive.
int countLines(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

// QCoro::waitFor never returns when the task throws; this carries what was
// thrown out of the nested loop: nothing, or the kind and text of the error.
QCoro::Task<QString> thrownBy(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::logic_error &e) {
        // This handler has to come before the one for std::exception, its base class, or the kind
        // of error would be lost.
        co_return u"logic_error: "_s + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        co_return u"exception: "_s + QString::fromUtf8(e.what());
    }
    co_return QString();
}

// A registry with a build configuration service holding `config`, and an
// asset tree of the test's own.
struct AssetsFixture {
    // Declared first, so it is built before the other members and destroyed after them.
    TestEnv env;
    QTemporaryDir root;
    std::shared_ptr<ServiceAssets> service = std::make_shared<ServiceAssets>();

    // Without an argument the service gets a default BuildConfig. With std::nullopt it is still
    // registered but holds no configuration, which is the case initFailsWithoutBuildConfig needs.
    explicit AssetsFixture(std::optional<BuildConfig> config = BuildConfig())
    {
        auto buildConfig = std::make_shared<ServiceOrneloBuildConfig>();
        if (config)
            buildConfig->setBuildConfig(*config);
        ServiceLocator::instance().registerSingleton<ServiceOrneloBuildConfig>(buildConfig);
        ServiceLocator::instance().registerSingleton<ServiceAssets>(service);
        // The base is a subdirectory of the temporary root, so a test can put a file next to it
        // that exists but lies outside the asset tree.
        service->setAssetBase(base());
        service->fontsLoader().setLocalDir(root.filePath(u"documents"_s));
        QDir().mkpath(root.filePath(u"documents"_s));
        // The manifest lists no fonts. No catalogue is written here, so a test that never calls
        // catalog() runs init() with that file missing.
        asset(u"assets/FontManifest.json"_s, "[]");
    }
    QString base() const { return root.filePath(u"base"_s); }
    // The path is relative to the base and includes the leading "assets/", as catalogue entries
    // do: "assets/images/logo.svg" lands in base/assets/images/logo.svg.
    void asset(const QString &path, const QByteArray &bytes = "<svg/>") const
    {
        writeFile(base() + u'/' + path, bytes);
    }
    void catalog(const QByteArray &text) const { asset(u"assets/build_assets.json"_s, text); }
    // Only for runs where init() is expected to succeed, as waitFor would hang on a throwing task;
    // an expected failure goes through thrownBy.
    void init() const { QCoro::waitFor(service->init()); }
};

BuildConfig configWithPreloader(const QString &preloader)
{
    return BuildConfig::fromJson(
        QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, QJsonObject{{u"preloader_file"_s, preloader}}}}}});
}

} // namespace

class TestServiceAssets final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyCatalogGivesNoAssets_data();
    void emptyCatalogGivesNoAssets();
    void existenceByNameAndPath();
    void brokenCatalogIsReportedAndInitGoesOn_data();
    void brokenCatalogIsReportedAndInitGoesOn();
    void entriesBesideABadOneStay();
    void preloaderIsTriedUnderImages_data();
    void preloaderIsTriedUnderImages();
    void secondInitOnlyLogs();
    void initFailsWithoutBuildConfig();
    void pathsLeavingTheAssetsAreNotRead();
    void initStartsFontRegistration();
    void shippedCatalogAssetsAllExist();
};

void TestServiceAssets::emptyCatalogGivesNoAssets_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("blank lines") << QByteArray("\n  \n");
    QTest::newRow("empty object") << QByteArray("{}");
}

// A catalogue without content counts as an empty one, not as malformed JSON: no error line appears
// and init() still takes over the build configuration.
void TestServiceAssets::emptyCatalogGivesNoAssets()
{
    QFETCH(QByteArray, text);
    AssetsFixture fx;
    fx.catalog(text);
    fx.init();
    QVERIFY(fx.service->assetPaths().isEmpty());
    QVERIFY(fx.service->loadResults().isEmpty());
    QVERIFY2(countLines(fx.env.logLines(), u"[E]"_s) == 0, qPrintable(fx.env.logText()));
    QVERIFY(fx.service->buildConfig().has_value());
}

void TestServiceAssets::existenceByNameAndPath()
{
    AssetsFixture fx;
    fx.asset(u"assets/images/logo.svg"_s);
    fx.asset(u"assets/basic/image_promo.png"_s, "png");
    fx.catalog(R"({"logo": "assets/images/logo.svg",
                   "promo": "assets/basic/image_promo.png",
                   "gone": "assets/images/gone.png"})");
    fx.init();

    const ServiceAssets &s = *fx.service;
    QVERIFY(s.isAssetExists(u"logo"_s));
    QVERIFY(s.isAssetExists(u"assets/images/logo.svg"_s));
    QVERIFY(s.isAssetExists(u"promo"_s));
    // Being listed is not enough: "gone" has a catalogue entry but no file, so both its name and
    // its path are unknown.
    QVERIFY(!s.isAssetExists(u"gone"_s));
    QVERIFY(!s.isAssetExists(u"assets/images/gone.png"_s));
    QVERIFY(!s.isAssetExists(u"unknown"_s));
    QVERIFY(!s.isAssetExists(u"assets/images/never-listed.png"_s));
    QVERIFY(!s.isAssetExists(QString()));

    const QStringList lines = fx.env.logLines();
    // The log texts are matched literally, and the count of 1 also shows that a path is tried
    // once. A missing file is logged at [I], which is why the check for [E] below still finds
    // nothing.
    QCOMPARE(countLines(lines, u"[I] [ServiceAssets._loadAsset] Попытка загрузить файл: assets/images/logo.svg"_s), 1);
    QCOMPARE(countLines(lines, u"Файл assets/images/logo.svg успешно загружен"_s), 1);
    QCOMPARE(countLines(lines, u"[I] [ServiceAssets._loadAsset] Ошибка при загрузке файла: assets/images/gone.png. "
                               u"Файл не существует или недоступен."_s),
             1);
    QVERIFY2(countLines(lines, u"[E]"_s) == 0, qPrintable(lines.join(u'\n')));
}

void TestServiceAssets::brokenCatalogIsReportedAndInitGoesOn_data()
{
    QTest::addColumn<QByteArray>("text");
    // Tells a missing file from an empty one: with false the text column is ignored and no
    // catalogue is written.
    QTest::addColumn<bool>("present");
    QTest::newRow("no catalogue file") << QByteArray() << false;
    QTest::newRow("malformed JSON") << QByteArray(R"({"logo": "assets/images/logo.svg",)") << true;
    QTest::newRow("a list") << QByteArray(R"(["assets/images/logo.svg"])") << true;
    QTest::newRow("a text") << QByteArray(R"("assets/images/logo.svg")") << true;
}

void TestServiceAssets::brokenCatalogIsReportedAndInitGoesOn()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, present);
    AssetsFixture fx(configWithPreloader(u"loader.svg"_s));
    fx.asset(u"assets/images/logo.svg"_s);
    fx.asset(u"assets/images/loader.svg"_s);
    if (present)
        fx.catalog(text);
    fx.init();

    QCOMPARE(countLines(fx.env.logLines(), u"[E] [ServiceAssets._loadAssets] Failed load assets"_s), 1);
    QVERIFY(fx.service->assetPaths().isEmpty());
    // The file is on disk, but the catalogue naming it was rejected, so its path stays unknown.
    QVERIFY(!fx.service->isAssetExists(u"assets/images/logo.svg"_s));
    // The rest of init still ran.
    QVERIFY(fx.service->buildConfig().has_value());
    // The preloader comes from the build configuration, not the catalogue, so finding it shows
    // that init() went on past the failure.
    QVERIFY(fx.service->isAssetExists(u"assets/images/loader.svg"_s));
}

void TestServiceAssets::entriesBesideABadOneStay()
{
    AssetsFixture fx;
    fx.asset(u"assets/images/logo.svg"_s);
    fx.catalog(R"({"logo": "assets/images/logo.svg", "broken": 42, "also": null})");
    fx.init();

    const QStringList lines = fx.env.logLines();
    QCOMPARE(countLines(lines, u"Failed load assets"_s), 1);
    // Both entries that are not strings are named in one line, in key order rather than the order
    // they were written in.
    QCOMPARE(countLines(lines, u"also, broken"_s), 1);
    QVERIFY(fx.service->isAssetExists(u"logo"_s));
    QVERIFY(!fx.service->isAssetExists(u"broken"_s));
}

void TestServiceAssets::preloaderIsTriedUnderImages_data()
{
    QTest::addColumn<QString>("preloader");
    QTest::addColumn<QString>("tried");
    // Only the part after the last slash is kept and placed under assets/images:
    // "media/brand/loader.svg" becomes "assets/images/loader.svg". If nothing follows the slash,
    // as in "media/", nothing is tried.
    QTest::newRow("path") << u"media/brand/loader.svg"_s << u"assets/images/loader.svg"_s;
    QTest::newRow("bare name") << u"loader.svg"_s << u"assets/images/loader.svg"_s;
    QTest::newRow("link") << u"https://cdn.example/img/spin.png"_s << u"assets/images/spin.png"_s;
    QTest::newRow("trailing slash") << u"media/"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestServiceAssets::preloaderIsTriedUnderImages()
{
    QFETCH(QString, preloader);
    QFETCH(QString, tried);
    AssetsFixture fx(configWithPreloader(preloader));
    fx.asset(u"assets/images/loader.svg"_s);
    fx.catalog("{}");
    fx.init();

    if (tried.isEmpty()) {
        QVERIFY(fx.service->loadResults().isEmpty());
        QCOMPARE(countLines(fx.env.logLines(), u"Попытка загрузить файл"_s), 0);
        return;
    }
    // A failed attempt is recorded too: spin.png has no file, yet its path is the single key here.
    QCOMPARE(fx.service->loadResults().keys(), QStringList{tried});
    QCOMPARE(countLines(fx.env.logLines(), u"Попытка загрузить файл: "_s + tried), 1);
    // Not in the catalogue, yet known by its path once loaded.
    QCOMPARE(fx.service->isAssetExists(tried), tried == u"assets/images/loader.svg"_s);
}

void TestServiceAssets::secondInitOnlyLogs()
{
    AssetsFixture fx;
    fx.asset(u"assets/images/logo.svg"_s);
    fx.catalog(R"({"logo": "assets/images/logo.svg"})");
    fx.init();
    const auto results = fx.service->loadResults();

    // Even a changed catalogue is not read again.
    fx.catalog(R"({"other": "assets/images/other.svg"})");
    // Drops the lines of the first run, so the count below covers the second call alone.
    fx.env.clearLog();
    fx.init();

    const QStringList lines = fx.env.logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(u"[T] [ServiceAssets.init] Skip - already init"_s), qPrintable(lines.first()));
    QCOMPARE(fx.service->loadResults(), results);
    QVERIFY(fx.service->isAssetExists(u"logo"_s));
}

void TestServiceAssets::initFailsWithoutBuildConfig()
{
    AssetsFixture fx(std::nullopt);
    fx.catalog("{}");
    const QString error = QCoro::waitFor(thrownBy(fx.service->init()));
    QVERIFY2(error.startsWith(u"logic_error: "_s), qPrintable(error));
    // The service counts as initialized even though init() threw.
    QVERIFY(fx.service->isInitialized());
}

void TestServiceAssets::pathsLeavingTheAssetsAreNotRead()
{
    AssetsFixture fx;
    // This file really exists, so only the path check can refuse it. From root/base, both
    // "assets/../../secret.txt" and "../secret.txt" lead to root/secret.txt.
    writeFile(fx.root.filePath(u"secret.txt"_s), "secret");
    fx.asset(u"assets/images/ok.svg"_s);
    fx.catalog(R"({"up": "assets/../../secret.txt",
                   "outside": "../secret.txt",
                   "absolute": "/etc/hostname",
                   "ok": "assets/images/../images/ok.svg"})");
    fx.init();

    QVERIFY(!fx.service->isAssetExists(u"up"_s));
    QVERIFY(!fx.service->isAssetExists(u"outside"_s));
    QVERIFY(!fx.service->isAssetExists(u"absolute"_s));
    // Dots alone are no reason to refuse: this path still ends inside assets/images.
    QVERIFY(fx.service->isAssetExists(u"ok"_s));
    QVERIFY(fx.service->assetFilePath(u"assets/../../secret.txt"_s).isEmpty());
}

void TestServiceAssets::initStartsFontRegistration()
{
    const QJsonObject medium{{u"size"_s, 20}, {u"font_family"_s, u"AssetsBrand"_s}};
    const BuildConfig config = BuildConfig::fromJson(QJsonObject{
        {u"general_config"_s,
         QJsonObject{{u"config"_s, QJsonObject{{u"design_config_basic"_s, QJsonObject{{u"medium"_s, medium}}}}}}}});
    AssetsFixture fx(config);
    fx.catalog("{}");
    QFile font(sourceDir() + u"/assets/fonts/PTSerif-Regular.ttf"_s);
    QVERIFY(font.open(QIODevice::ReadOnly));
    // The file carries the configured family's name while the font inside calls itself PT Serif,
    // so the two names can be told apart below.
    writeFile(fx.root.filePath(u"documents/AssetsBrand.ttf"_s), font.readAll());
    auto bus = std::make_shared<ToolsEventBus>();
    ServiceLocator::instance().registerSingleton<ToolsEventBus>(bus);
    // The family the screens' texts get when they are laid out again.
    const QFont styled = textStyleFont(TextStyleConverter::fromJson(medium));
    QStringList rebuiltWith;
    // The family is resolved while the event is delivered, so "PT Serif" appears only if the
    // substitution was in place before the event was posted.
    auto subscription = bus->subscribe<EventDesignUpdate>(
        [&](const EventDesignUpdate &) { rebuiltWith << QFontInfo(styled).family(); });

    fx.init();
    // Start-up goes on before a font file is read.
    QCOMPARE(countLines(fx.env.logLines(), u"Founded fonts"_s), 0);
    QVERIFY(QFont::substitutes(u"AssetsBrand"_s).isEmpty());
    QVERIFY(rebuiltWith.isEmpty());

    QTRY_COMPARE(rebuiltWith, QStringList{u"PT Serif"_s});
    // Qt stores substitutes in lower case, unlike the family name that QFontInfo reports.
    QCOMPARE(QFont::substitutes(u"AssetsBrand"_s), QStringList{u"pt serif"_s});
    QCOMPARE(countLines(fx.env.logLines(), u"Founded fonts {AssetsBrand}"_s), 1);
    subscription->unsubscribe();
}

void TestServiceAssets::shippedCatalogAssetsAllExist()
{
    TestEnv env;
    ServiceAssets service;
    // Calls the loading step directly, so neither a build configuration nor a registered service
    // is set up here.
    QCoro::waitFor(service._loadAssets());
    // Without this check an empty catalogue would pass the loop below unnoticed.
    QVERIFY(!service.assetPaths().isEmpty());
    for (auto it = service.assetPaths().cbegin(); it != service.assetPaths().cend(); ++it)
        QVERIFY2(service.isAssetExists(it.key()), qPrintable(it.value()));
    QVERIFY(service.isAssetExists(u"assets/basic/image_promo.png"_s));
    QVERIFY(service.isAssetExists(u"assets/classic/image_promo.png"_s));
    QVERIFY(service.isAssetExists(u"assets/modern/image_promo.png"_s));
    QVERIFY2(countLines(env.logLines(), u"[E]"_s) == 0, qPrintable(env.logText()));
}

// The font checks need a GUI application object, so the guiless main would not do here.
QTEST_MAIN(TestServiceAssets)
#include "test_service_assets.moc"
