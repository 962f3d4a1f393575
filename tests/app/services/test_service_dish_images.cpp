// Dish pictures over real HTTP on loopback: what each load logs, the edge
// colour per "background_dish" mode, and failures that lose nothing.

#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_dish_images.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/png_bytes.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// Registers T with a factory that runs on first use, so services may be registered before those
// they depend on.
template <typename T> void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

// A picture whose bottom-left pixel is red, bottom-right blue, the rest white;
// with `alpha`, the bottom-right one is fully transparent instead.
QByteArray cornersPng(bool alpha = false)
{
    // The format without alpha keeps every pixel opaque, while ARGB32 is needed to store the
    // transparent corner.
    QImage image(QSize(8, 6), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::white);
    // Row 5 is the last of 6 rows, and columns 0 and 7 are the ends of 8. PNG is lossless, so the
    // exact colours survive encoding.
    image.setPixelColor(0, 5, QColor(Qt::red));
    image.setPixelColor(7, 5, alpha ? QColor(0, 0, 0, 0) : QColor(Qt::blue));
    return pngBytesOf(image);
}

// Outcome of one load, filled in by the callback. While done is false the callback has not run,
// which is different from a load that failed with an error.
struct Result {
    bool done = false;
    QImage image;
    QString error;
};

// Wires the picture services to a local HTTP server and records the link of each colour event.
// Tests set the server's response first, then call load() and wait for the result to be done.
struct DishEnv {
    TestEnv env;
    HttpReceiver server;
    QStringList events;
    std::shared_ptr<EventBusSubscriber<EventDishImageLoaded>> subscription;

    explicit DishEnv(const std::optional<QString> &mode)
    {
        lazy<ToolsStorage>();
        lazy<ToolsEventBus>();
        lazy<ServiceOrneloBuildConfig>();
        lazy<ServiceOrneloBaseUrl>();
        lazy<ServiceOrneloDesign>();
        lazy<ServiceImages>();
        lazy<ServiceDishImages>();
        // The storage is initialised before any picture is requested, and waitFor makes that step
        // complete before the constructor goes on.
        QCoro::waitFor(di<ToolsStorage>().init());
        // Has to precede setMode, so that the first configuration already reaches the design
        // service through the hook.
        ServiceOrneloDesign::installBuildConfigHook();
        setMode(mode);
        // The callback captures this, so a DishEnv must stay where it was built and must not be
        // copied or moved.
        subscription = di<ToolsEventBus>().subscribe<EventDishImageLoaded>(
            [this](const EventDishImageLoaded &event) { events << event.imageUrl; });
    }

    // Applies a whole new configuration and can be called again in the middle of a test. With
    // nullopt the key is left out, which is a separate case from an empty text.
    static void setMode(const std::optional<QString> &mode)
    {
        QJsonObject config;
        if (mode)
            config.insert(u"background_dish"_s, *mode);
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, config}}}}));
    }

    ServiceDishImages &dishes() { return di<ServiceDishImages>(); }
    QString url(const QString &path) const { return server.url(path).toString(); }

    // The callback shares ownership of the result, so it can still write there if it runs after
    // the test has let go of its copy. The context ties the callback to an object's lifetime; null
    // means no such tie.
    std::shared_ptr<Result> load(const QString &url, QObject *context = nullptr)
    {
        auto result = std::make_shared<Result>();
        dishes().getImageFile(url, context, [result](const QImage &image, const QString &error) {
            result->done = true;
            result->image = image;
            result->error = error;
        });
        return result;
    }

    QStringList linesWith(const QString &text) const
    {
        QStringList out;
        for (const QString &line : env.logLines())
            if (line.contains(text))
                out << line;
        return out;
    }
};

// The max-age header lets the disk cache answer repeated loads for an hour without asking the
// server again.
HttpScriptedResponse cacheablePng(const QByteArray &png)
{
    HttpScriptedResponse response = HttpScriptedResponse::withStatus(200, png, "image/png");
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    return response;
}

} // namespace

// Needed for addColumn and QFETCH with these types; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QColor>)

class TestServiceDishImages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot after each test function and, for data-driven ones, after each row.
    void cleanup();

    void everyLoadIsLoggedWithItsSource();
    void edgeModesSampleTheirCorner_data();
    void edgeModesSampleTheirCorner();
    void anotherEdgeForgetsTheStoredColours();
    void modesWithoutPictureColour_data();
    void modesWithoutPictureColour();
    void failedLoadsLoseNothing_data();
    void failedLoadsLoseNothing();
    void aGoneCallerIsNotCalledButTheLoadIsCountedOff();
};

void TestServiceDishImages::cleanup()
{
    // The hook is static and would outlast the services it works with, so it is removed before the
    // locator is emptied.
    ServiceOrneloBuildConfig::setOnConfigApplied({});
    ServiceLocator::instance().reset();
}

void TestServiceDishImages::everyLoadIsLoggedWithItsSource()
{
    DishEnv e(std::nullopt);
    e.server.setDefaultResponse(cacheablePng(cornersPng()));
    const QString url = e.url(u"/dish.png"_s);

    const auto first = e.load(url);
    // The load is counted as soon as it is requested, before the event loop has delivered any
    // reply.
    QCOMPARE(e.dishes().loadsInProgress(), 1);
    QTRY_VERIFY(first->done);
    QVERIFY2(first->error.isEmpty(), qPrintable(first->error));
    QCOMPARE(first->image.size(), QSize(8, 6));
    QCOMPARE(e.dishes().loadsInProgress(), 0);
    // Fixes the complete log line. Group 1 is the cache flag and group 2 the link. The queue shows
    // 1 for a single load, so the line is written with the finishing load still counted.
    const QRegularExpression line(u"^[-0-9]+ [:.0-9]+ \\[I\\] \\[ServiceDishImages\\._onLoaded\\] "
                                  u"Конец загрузки изображения\\. Время\\[\\d+:\\d\\d:\\d\\d\\.\\d{6}\\] "
                                  u"Кеш\\[(true|false)\\] Очередь\\[1\\] url\\[(.*)\\]$"_s);
    QStringList lines = e.linesWith(u"Конец загрузки"_s);
    QCOMPARE(lines.size(), 1);
    QRegularExpressionMatch match = line.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(1), u"false"_s);
    QCOMPARE(match.captured(2), url);
    QCOMPARE(e.server.lastRequest().header("Accept"),
             QByteArray("image/png,image/bmp,image/jpg,image/tiff,image/gif,image/jpeg,image/webp"));

    // From memory, then (memory emptied) from the disk cache: both are the
    // cache, and neither goes to the server again.
    const auto second = e.load(url);
    // A picture in memory is delivered before getImageFile returns, so no waiting is needed here.
    QVERIFY(second->done);
    // Leaves the disk cache as the only local source; that load may complete later, hence the
    // polling check.
    di<ServiceImages>().clearMemory();
    const auto third = e.load(url);
    QTRY_VERIFY(third->done);
    QCOMPARE(third->image.size(), QSize(8, 6));
    QCOMPARE(e.server.requestCount(), 1);
    lines = e.linesWith(u"Конец загрузки"_s);
    QCOMPARE(lines.size(), 3);
    for (int i : {1, 2}) {
        match = line.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(match.captured(1), u"true"_s);
    }
    QVERIFY(e.linesWith(u" [E] "_s).isEmpty());
}

void TestServiceDishImages::edgeModesSampleTheirCorner_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("left: opaque red") << u"color_left"_s << false << QColor(Qt::red);
    QTest::newRow("right: opaque blue") << u"color_right"_s << false << QColor(Qt::blue);
    // A fully transparent pixel is still a sampled colour, so the expected value is a real QColor
    // and not nullopt.
    QTest::newRow("right: a transparent corner") << u"color_right"_s << true << QColor(0, 0, 0, 0);
    // Only the right corner is transparent in this picture, so the left one stays opaque red.
    QTest::newRow("left of a picture with alpha") << u"color_left"_s << true << QColor(Qt::red);
}

void TestServiceDishImages::edgeModesSampleTheirCorner()
{
    QFETCH(QString, mode);
    QFETCH(bool, alpha);
    QFETCH(QColor, expected);
    DishEnv e(mode);
    e.server.setDefaultResponse(cacheablePng(cornersPng(alpha)));
    const QString url = e.url(u"/dish.png"_s);

    // The preset's card colour until the picture is in.
    QCOMPARE(e.dishes().getColor(url), std::nullopt);
    const auto first = e.load(url);
    QTRY_VERIFY(first->done);
    // The event carries the link, so a card can tell whether the new colour concerns its picture.
    QCOMPARE(e.events, QStringList{url});
    const std::optional<QColor> color = e.dishes().getColor(url);
    QVERIFY(color);
    // Compares the packed 8-bit channels including alpha, so the way QColor stores the value
    // internally does not matter.
    QCOMPARE(color->rgba(), expected.rgba());
    // Without a link there is no picture to sample, even when another link already has a colour.
    QCOMPARE(e.dishes().getColor(QString()), std::nullopt);

    // Sampled once per link: a second card showing it posts nothing.
    const auto second = e.load(url);
    QVERIFY(second->done);
    QCOMPARE(e.events.size(), 1);
}

void TestServiceDishImages::anotherEdgeForgetsTheStoredColours()
{
    DishEnv e(u"color_left"_s);
    e.server.setDefaultResponse(cacheablePng(cornersPng()));
    const QString url = e.url(u"/dish.png"_s);
    const auto left = e.load(url);
    QTRY_VERIFY(left->done);
    QCOMPARE(e.dishes().getColor(url), std::optional<QColor>(QColor(Qt::red)));

    DishEnv::setMode(u"color_right"_s);
    // The stored red belongs to the left corner, so it must not be returned under the new mode.
    QCOMPARE(e.dishes().getColor(url), std::nullopt);
    // The next load samples the other corner of the picture the cache keeps
    // decoded: no second download, no second decoding.
    const auto right = e.load(url);
    // Done at once, because the picture comes from memory; only the sampling is repeated.
    QVERIFY(right->done);
    QCOMPARE(e.dishes().getColor(url), std::optional<QColor>(QColor(Qt::blue)));
    // Forgetting the colour makes the link count as unsampled again, so a second event is posted.
    QCOMPARE(e.events, (QStringList{url, url}));
    QCOMPARE(e.server.requestCount(), 1);

    // Clears the stored colours directly, without a change of mode.
    e.dishes().clearCache();
    QCOMPARE(e.dishes().getColor(url), std::nullopt);
}

void TestServiceDishImages::modesWithoutPictureColour_data()
{
    QTest::addColumn<std::optional<QString>>("mode");
    // An expected nullopt means that the service has no colour of its own to offer.
    QTest::addColumn<std::optional<QColor>>("expected");
    QTest::newRow("absent") << std::optional<QString>() << std::optional<QColor>();
    QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QColor>();
    QTest::newRow("default") << std::optional<QString>(u"default"_s) << std::optional<QColor>();
    // Qt reads eight digits as alpha, red, green, blue: 80 is alpha 128, FF is red 255, and green
    // and blue are 0.
    QTest::newRow("a colour text") << std::optional<QString>(u"#80FF0000"_s)
                                   << std::optional<QColor>(QColor(255, 0, 0, 0x80));
    // Text that is not a colour behaves like an absent setting.
    QTest::newRow("not a colour") << std::optional<QString>(u"tomato soup"_s) << std::optional<QColor>();
}

void TestServiceDishImages::modesWithoutPictureColour()
{
    QFETCH(std::optional<QString>, mode);
    QFETCH(std::optional<QColor>, expected);
    DishEnv e(mode);
    e.server.setDefaultResponse(cacheablePng(cornersPng()));
    const QString url = e.url(u"/dish.png"_s);
    const auto result = e.load(url);
    QTRY_VERIFY(result->done);
    QVERIFY(!result->image.isNull());
    QCOMPARE(e.dishes().getColor(url), expected);
    // A fixed colour does not depend on the picture, so an empty link gets it too, unlike in the
    // corner modes.
    QCOMPARE(e.dishes().getColor(QString()), expected);
    // Events announce sampled colours only, and nothing is sampled in these modes.
    QVERIFY(e.events.isEmpty());
}

void TestServiceDishImages::failedLoadsLoseNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<HttpScriptedResponse>("response");
    QTest::newRow("404") << u"/dish.png"_s << HttpScriptedResponse::withStatus(404, "no", "text/plain");
    QTest::newRow("500") << u"/dish.png"_s << HttpScriptedResponse::withStatus(500);
    // Status and content type look right, so this failure comes only when the body is decoded.
    QTest::newRow("not a picture") << u"/dish.png"_s << HttpScriptedResponse::withStatus(200, "<html>", "image/png");
    QTest::newRow("connection dropped") << u"/dish.png"_s << HttpScriptedResponse::drop();
    // Does not start with a slash, so it is passed on unchanged instead of being joined to the
    // server address. The refusal happens on the client, whatever response is set.
    QTest::newRow("refused link") << u"file:///etc/passwd"_s << HttpScriptedResponse::withStatus(200);
}

// Every kind of failure must reach the caller with an error, be counted off, and leave neither a
// colour nor an event behind.
void TestServiceDishImages::failedLoadsLoseNothing()
{
    QFETCH(QString, path);
    QFETCH(HttpScriptedResponse, response);
    DishEnv e(u"color_left"_s);
    e.server.setDefaultResponse(response);
    const QString url = path.startsWith(u'/') ? e.url(path) : path;
    const auto result = e.load(url);
    QTRY_VERIFY(result->done);
    QVERIFY(result->image.isNull());
    QVERIFY(!result->error.isEmpty());
    QCOMPARE(e.dishes().loadsInProgress(), 0);
    const QStringList errors =
        e.linesWith(u"[E] [ServiceDishImages._onLoaded] Ошибка при загрузке изображения: "_s + url);
    // One failed load gives exactly one error line, and the check below shows that it replaces the
    // usual completion line.
    QCOMPARE(errors.size(), 1);
    QVERIFY(e.linesWith(u"Конец загрузки"_s).isEmpty());
    QCOMPARE(e.dishes().getColor(url), std::nullopt);
    QVERIFY(e.events.isEmpty());
}

void TestServiceDishImages::aGoneCallerIsNotCalledButTheLoadIsCountedOff()
{
    DishEnv e(u"color_left"_s);
    HttpScriptedResponse slow = cacheablePng(cornersPng());
    // Keeps both loads waiting long enough for the card to be destroyed before the reply arrives.
    slow.delayMs = 200;
    e.server.setDefaultResponse(slow);
    const QString url = e.url(u"/dish.png"_s);
    auto card = std::make_unique<QObject>();
    // Bound to the card, whereas the next load of the same link has no context and must always be
    // answered.
    const auto gone = e.load(url, card.get());
    const auto other = e.load(url);
    // Two callers of one link count as two loads.
    QCOMPARE(e.dishes().loadsInProgress(), 2);
    card.reset();
    QTRY_VERIFY(other->done);
    // Checked after the other caller was answered, when the shared picture has already arrived.
    QVERIFY(!gone->done);
    // The count falls to 0 although one callback was skipped; otherwise each card closed early
    // would leave the queue number too high.
    QCOMPARE(e.dishes().loadsInProgress(), 0);
    // The colour still arrives for the cards that remain.
    QCOMPARE(e.events, QStringList{url});
}

QTEST_MAIN(TestServiceDishImages)
#include "test_service_dish_images.moc"
