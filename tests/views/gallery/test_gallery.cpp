/*
 * Runs the gallery into a temporary folder with two made-up states, a control and a whole screen,
 * and checks the pictures and the settings in force while each was drawn. The services and the
 * shipped build config are set up first, since the builders read preset, theme and scale while
 * they run. The builders record into locals of the test, and the control's records are matched by
 * index with Gallery::variants(), so the run has to keep that order. At the end the windows must
 * be gone and the debug overrides unset.
 */
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"
#include "views/gallery/gallery.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A state's widget that notes what it saw when it was built and rebuilt.
class Probe final : public QWidget
{
    Q_OBJECT
public:
    Probe(QWidget *parent, int *rebuilds) : QWidget(parent), m_rebuilds(rebuilds) {}
    // Q_INVOKABLE puts it in the meta-object, so it can be called by name through a plain QWidget
    // pointer. The test never calls it, so every count comes from the gallery run.
    Q_INVOKABLE void rebuild() { ++*m_rebuilds; }

private:
    // Counted outside: by the time QObject::destroyed fires, the Probe part
    // of the object is gone.
    int *m_rebuilds;
};

// One record per build of the probe, read inside the builder because the variant's settings no
// longer hold once the run is over.
struct Seen {
    QString preset;
    bool dark = false;
    double width = 0;
};

} // namespace

class TestGallery final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rendersEveryStateInEveryVariant()
    {
        TestEnv env;
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        QFile shipped(u":/assets/build_config.json"_s);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
        // Has to follow setBuildConfig(): this tells the design service that a new config is in
        // place.
        di<ServiceOrneloDesign>().onBuildConfigUpdate();

        // The program's own states are registered once; this test renders
        // only its probe.
        Gallery::registerAll();
        QVERIFY(Gallery::stateNames().contains(u"button_disabled"_s));
        Gallery::clear();

        QList<Seen> seen;
        int rebuilds = 0;
        // QPointer turns null when its object is destroyed, so the probes can be checked after the
        // run without touching freed memory.
        QList<QPointer<Probe>> probes;
        Gallery::addState(u"probe"_s, [&](QWidget *parent) {
            seen.append({configSwitch(u"basic"_s, u"classic"_s, u"modern"_s), isDark(), NumExtensions::w(100)});
            auto *probe = new Probe(parent, &rebuilds);
            probes.append(probe);
            return probe;
        });

        // A whole screen is drawn on the square panel too; a control is not.
        QList<QSize> screenSizesSeen;
        Gallery::addScreenState(u"screen_probe"_s, [&](QWidget *parent) {
            screenSizesSeen.append(parent->size());
            return new QWidget(parent);
        });

        QTemporaryDir dir;
        QCOMPARE(Gallery::run(dir.path()), 0);

        const QList<Gallery::Variant> variants = Gallery::variants();
        // Three presets times two themes times two control sizes.
        QCOMPARE(variants.size(), 12);
        QCOMPARE(seen.size(), 12);
        for (qsizetype i = 0; i < variants.size(); ++i) {
            const Gallery::Variant &v = variants[i];
            const QImage image(QDir(dir.path()).filePath(v.folderName() + u"/probe.png"_s));
            QCOMPARE(image.size(), v.size * image.devicePixelRatio());
            QCOMPARE(seen[i].preset, v.preset);
            QCOMPARE(seen[i].dark, v.theme == "dark"_L1);
            // w() scales with the window's width: 100 * 1920 / 1024 = 187.5 on the wide screen,
            // and 100 unchanged at the other control size.
            QCOMPARE(seen[i].width, v.size.width() == 1920 ? 187.5 : 100.0);
        }
        // Spells the folder name out, since the loop above asks folderName() for it and would
        // follow any change of its format.
        QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(u"classic-dark-1920x1080/probe.png"_s)));

        // The square size adds six variants, three presets times two themes, to the twelve.
        QCOMPARE(screenSizesSeen.size(), 18);
        for (const Gallery::Variant &v : Gallery::allVariants()) {
            const QDir folder(QDir(dir.path()).filePath(v.folderName()));
            const QImage image(folder.filePath(u"screen_probe.png"_s));
            QCOMPARE(image.size(), v.size * image.devicePixelRatio());
            // Checked both ways: the control's picture must exist at its own sizes and must be
            // missing from the square folders.
            QCOMPARE(QFileInfo::exists(folder.filePath(u"probe.png"_s)), v.size != QSize(1080, 1080));
        }
        QCOMPARE(Gallery::sizesOf(u"screen_probe"_s), Gallery::screenSizes());
        QCOMPARE(Gallery::sizesOf(u"probe"_s), Gallery::controlSizes());
        // Each window was rebuilt once after it was shown, then let go.
        for (const auto &probe : probes)
            QVERIFY(!probe);
        QCOMPARE(rebuilds, 12);
        // The debug overrides are back as they were.
        QVERIFY(!di<ServiceOrneloDesign>().presetOverride());
        QVERIFY(!di<ServiceOrneloDesign>().colorThemeOverride());
    }
};

QTEST_MAIN(TestGallery)
#include "test_gallery.moc"
