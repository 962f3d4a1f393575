/*
 * Checks which picture the busy indicator picks for a given design, and that it moves only while
 * it is on screen. PreloaderFixture prepares a design and an asset folder in a temporary directory
 * and has to exist before the indicator is built, since the mode is checked straight after
 * construction. The tests then show and hide the widget, reading its mode, its animation flag, its
 * registered timers and its paint events. Paints are counted by the test object itself, acting as
 * an event filter that writes through a shared pointer.
 */
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_assets.h"
#include "support/fixtures.h"
#include "support/png_bytes.h"
#include "support/tools/tools_event_bus.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;
using Mode = WidgetAppProgressIndicator::Mode;
// Lets Mode travel through QTest::addColumn and QFETCH, which keep row values by their meta type.
// It stands outside the unnamed namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Mode)

namespace {

// The design and the asset catalogue of a build whose design names
// `preloader` as its busy animation; `shipped` is put among the assets.
struct PreloaderFixture {
    // Declared first, so it is constructed before the constructor body registers services and is
    // destroyed after the temporary folder.
    TestEnv env;
    QTemporaryDir root;

    // The order matters: services are registered before di() asks for them, the files are on disk
    // before init() runs, and the build configuration is set before the design is told to update
    // from it.
    PreloaderFixture(const QString &preloader, const QString &shipped, const QByteArray &bytes)
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        locator.registerLazySingleton<ServiceAssets>([] { return std::make_shared<ServiceAssets>(); });

        // Both files are valid but empty JSON, so `shipped` is the one picture this fixture puts
        // on disk.
        write(u"assets/FontManifest.json"_s, "[]");
        write(u"assets/build_assets.json"_s, "{}");
        if (!shipped.isEmpty())
            write(u"assets/images/"_s + shipped, bytes);
        QDir().mkpath(root.filePath(u"documents"_s));
        di<ServiceAssets>().setAssetBase(root.filePath(u"base"_s));
        di<ServiceAssets>().fontsLoader().setLocalDir(root.filePath(u"documents"_s));

        // The file name ends up at general_config / config / preloader_file. For an empty
        // `preloader` the key is left out altogether, which stands for a design that names no
        // picture.
        QJsonObject design;
        if (!preloader.isEmpty())
            design.insert(u"preloader_file"_s, preloader);
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, design}}}}));
        di<ServiceOrneloDesign>().onBuildConfigUpdate();
        // init() is a coroutine; waitFor runs the event loop until it finishes, so an indicator
        // built after the fixture meets a loaded catalogue.
        QCoro::waitFor(di<ServiceAssets>().init());
    }

    // Takes a path relative to the asset base and creates the folders above it. A file that cannot
    // be opened ends the whole run through qFatal, because the rows that follow would be testing
    // the wrong set-up. The QFile closes, and so flushes, on leaving the function.
    void write(const QString &path, const QByteArray &bytes) const
    {
        const QString file = root.filePath(u"base/"_s + path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        f.write(bytes);
    }
};

// A real 8 x 8 red PNG, so that the raster row gets past decoding, unlike the row whose bytes are
// plain text.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return pngBytesOf(image);
}

} // namespace

class TestWidgetAppProgressIndicator final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // No fixture here, so no design names a picture and the indicator keeps its default dots.
    void turnsOnlyWhileVisible()
    {
        TestEnv env;
        WidgetAppProgressIndicator indicator;
        QCOMPARE(indicator.mode(), Mode::dots);
        QVERIFY(!indicator.isAnimating());

        indicator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&indicator));
        QVERIFY(indicator.isAnimating());
        // The turn advances only as the event loop runs, so the check is retried rather than made
        // once.
        QTRY_VERIFY(indicator.turn() > 0);

        indicator.hide();
        QVERIFY(!indicator.isAnimating());
        // The flag is read with no wait in between: hide() and show() must stop and restart the
        // animation at once.
        indicator.show();
        QVERIFY(indicator.isAnimating());
    }

    void animatedPictureRunsOnlyWhileVisible()
    {
        // A brand preloader with its own animation: it moves while shown
        // and holds no timer at all while hidden.
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                               "<rect width=\"20\" height=\"20\"><animateTransform attributeName=\"transform\" "
                               "type=\"rotate\" from=\"0\" to=\"360\" dur=\"1s\" repeatCount=\"indefinite\"/>"
                               "</rect></svg>";
        // The design names brand/spinner.svg while the file lies in the images folder as
        // spinner.svg: the folder part plays no role in finding it.
        PreloaderFixture fixture(u"brand/spinner.svg"_s, u"spinner.svg"_s, svg);
        QWidget window;
        window.resize(200, 200);
        auto *indicator = new WidgetAppProgressIndicator(&window);
        QCOMPARE(indicator->mode(), Mode::svg);
        // Counts the timers registered for the indicator and for all its descendants, so a timer
        // owned by a helper object inside it is noticed too.
        const auto timers = [indicator] {
            qsizetype count = 0;
            QList<QObject *> all{indicator};
            all += indicator->findChildren<QObject *>();
            for (QObject *object : std::as_const(all))
                count += QAbstractEventDispatcher::instance()->registeredTimers(object).size();
            return count;
        };
        // The window is not shown yet, so having loaded an animated picture must not by itself
        // start a timer.
        QVERIFY(!indicator->isAnimating());
        QCOMPARE(timers(), 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(indicator->isAnimating());
        // Frames come through repaints of the indicator.
        int painted = 0;
        // Three paints are asked for because a still picture could also be painted once on being
        // shown.
        indicator->installEventFilter(this);
        m_paints = &painted;
        QTRY_VERIFY(painted >= 3);
        // `painted` is a local while the filter stays installed, so the pointer is cleared before
        // later paint events could write through it.
        m_paints = nullptr;

        window.hide();
        QVERIFY(!indicator->isAnimating());
        QCOMPARE(timers(), 0);
    }

    void preloaderOfTheDesign_data()
    {
        QTest::addColumn<QString>("preloader");
        QTest::addColumn<QString>("shipped");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Mode>("mode");
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                               "<circle cx=\"20\" cy=\"20\" r=\"18\"/></svg>";
        QTest::newRow("none") << QString() << QString() << QByteArray() << Mode::dots;
        // The last segment of the address, Loader.SVG, equals the shipped file name, and the
        // upper-case ending still counts as SVG.
        QTest::newRow("svg by its last segment")
            << u"https://cdn.example.ru/brand/Loader.SVG"_s << u"Loader.SVG"_s << svg << Mode::svg;
        QTest::newRow("png") << u"brand/loader.png"_s << u"loader.png"_s << pngBytes() << Mode::raster;
        // A picture that is named but not shipped gives an empty box, whereas one that is shipped
        // but cannot be decoded or has an unsupported ending goes back to the dots.
        QTest::newRow("missing svg shows nothing") << u"brand/loader.svg"_s << QString() << QByteArray() << Mode::empty;
        QTest::newRow("missing jpg shows nothing") << u"loader.jpg"_s << QString() << QByteArray() << Mode::empty;
        QTest::newRow("png that does not decode")
            << u"loader.png"_s << u"loader.png"_s << QByteArray("not a png") << Mode::dots;
        QTest::newRow("other ending") << u"loader.gif"_s << u"loader.gif"_s << QByteArray("GIF89a") << Mode::dots;
    }

    void preloaderOfTheDesign()
    {
        QFETCH(QString, preloader);
        QFETCH(QString, shipped);
        QFETCH(QByteArray, bytes);
        QFETCH(Mode, mode);
        PreloaderFixture fixture(preloader, shipped, bytes);
        QWidget window;
        window.resize(200, 200);
        auto *indicator = new WidgetAppProgressIndicator(&window);
        QCOMPARE(indicator->mode(), mode);
        window.show();
        // Exposure comes first, since an indicator that is not visible reports no animation in any
        // mode. The SVG of these rows has no animation elements, so it counts as still.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Only the default dots turn; an empty box has nothing to animate.
        QCOMPARE(indicator->isAnimating(), mode == Mode::dots);
        if (mode == Mode::empty)
            QCOMPARE(indicator->sizeHint(), QSize(0, 0));
    }

public:
    // Only looks on: the base implementation returns false, so the paint event still reaches the
    // indicator.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_paints && event->type() == QEvent::Paint)
            ++*m_paints;
        return QObject::eventFilter(watched, event);
    }

private:
    // Where paints are counted; null means nobody is counting.
    int *m_paints = nullptr;
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp, so its
// meta-object code has to be compiled along with it.
QTEST_MAIN(TestWidgetAppProgressIndicator)
#include "test_widget_app_progress_indicator.moc"
