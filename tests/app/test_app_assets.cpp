/*
 * Checks which promotion picture the app picks for the preset in the build configuration. Each row
 * registers the services afresh, sets a configuration that holds just a preset, and compares the
 * path that designedAsset() returns. That path is then opened from the compiled-in resources, so a
 * picture that is missing, unreadable or smaller than 500 pixels on either side fails the row too.
 */
#include "app/app_assets.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QImage>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

template <typename T> void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

} // namespace

class TestAppAssets final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void promotionPictureFollowsThePreset_data();
    void promotionPictureFollowsThePreset();
};

void TestAppAssets::promotionPictureFollowsThePreset_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("asset");
    QTest::newRow("basic") << u"basic"_s << u"assets/basic/image_promo.png"_s;
    QTest::newRow("classic") << u"classic"_s << u"assets/classic/image_promo.png"_s;
    QTest::newRow("modern") << u"modern"_s << u"assets/modern/image_promo.png"_s;
    // A preset that has no picture of its own falls back to basic.
    QTest::newRow("unknown preset") << u"retro"_s << u"assets/basic/image_promo.png"_s;
}

void TestAppAssets::promotionPictureFollowsThePreset()
{
    QFETCH(QString, preset);
    QFETCH(QString, asset);
    TestEnv env;
    lazy<ToolsStorage>();
    lazy<ToolsEventBus>();
    lazy<ServiceOrneloBuildConfig>();
    lazy<ServiceOrneloBaseUrl>();
    lazy<ServiceOrneloDesign>();
    QCoro::waitFor(di<ToolsStorage>().init());
    // Installed before the configuration is set, so that the hook is already in place when
    // setBuildConfig runs.
    ServiceOrneloDesign::installBuildConfigHook();
    di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(
        QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, QJsonObject{{u"preset"_s, preset}}}}}}));

    QCOMPARE(designedAsset(), asset);
    // The picture is shipped and decodes.
    const QImage image(u":/"_s + asset);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 500 && image.height() >= 500);
}

QTEST_MAIN(TestAppAssets)
#include "test_app_assets.moc"
