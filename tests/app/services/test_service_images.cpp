// The image cache over real HTTP on loopback: which links it refuses, the
// byte cap, how many downloads run at once, and the memory cache.

#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/png_bytes.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Returns a one-colour picture encoded as PNG. The format is lossless, so a test can compare a
// pixel of what the cache decoded exactly with the colour given here.
QByteArray png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return pngBytesOf(image);
}

// What one fetch reported. The image and the error are filled by the callback, so they mean
// nothing until done is true.
struct Result {
    bool done = false;
    QImage image;
    QString error;
};

// Members are destroyed in reverse order, so the server goes before the TestEnv it was started in.
// The constructor body registers the cache after both exist.
struct ImagesEnv {
    TestEnv env;
    HttpReceiver server;
    ImagesEnv()
    {
        ServiceLocator::instance().registerLazySingleton<ServiceImages>(
            [] { return std::make_shared<ServiceImages>(); });
    }
    ServiceImages &images() { return di<ServiceImages>(); }
    // Returns at once with a Result that the callback fills later, or has already filled when the
    // answer came synchronously, as for a refused link or a picture in memory. Anything that needs
    // the network has to be waited for with QTRY_VERIFY on done.
    std::shared_ptr<Result> fetch(const QString &url)
    {
        auto result = std::make_shared<Result>();
        // The callback holds its own reference to the result, so it can still write there after
        // the caller has dropped the returned pointer.
        images().fetch(url, nullptr, [result](const QImage &image, const QString &error) {
            result->done = true;
            result->image = image;
            result->error = error;
        });
        return result;
    }
};

} // namespace

class TestServiceImages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // per row. Each run builds its own ImagesEnv.
    void refusesLinksOtherThanHttp_data();
    void refusesLinksOtherThanHttp();
    void loadsDecodesAndKeepsInMemory();
    void releasedImageIsDecodedAgainWithoutTheNetwork();
    void dropsImagesOverTheCap_data();
    void dropsImagesOverTheCap();
    void failuresReachTheCaller_data();
    void failuresReachTheCaller();
    void runsAtMostFourDownloads();
    void globalLink_data();
    void globalLink();
};

void TestServiceImages::refusesLinksOtherThanHttp_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("http") << u"http://127.0.0.1:1/a.png"_s << true;
    // The scheme is compared without regard to case.
    QTest::newRow("https upper case") << u"HTTPS://example.test/a.png"_s << true;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("qrc") << u"qrc:/assets/build_config.json"_s << false;
    // Qt opens a path with a leading colon as an embedded resource although it has no scheme, so
    // it needs a row besides qrc.
    QTest::newRow("resource path") << u":/assets/build_config.json"_s << false;
    QTest::newRow("ftp") << u"ftp://example.test/a.png"_s << false;
    QTest::newRow("data") << u"data:image/png;base64,iVBORw0KGgo="_s << false;
    // The right scheme is not enough: with three slashes the host is empty.
    QTest::newRow("no host") << u"http:///a.png"_s << false;
    QTest::newRow("relative") << u"/media/a.png"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServiceImages::refusesLinksOtherThanHttp()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    ImagesEnv e;
    QCOMPARE(ServiceImages::isAllowedUrl(url), allowed);
    // Allowed rows are judged by isAllowedUrl alone. Fetching them would try port 1 or a host
    // outside loopback.
    if (allowed)
        return;
    // Refused at once, with a log line, and nothing goes out.
    const auto result = e.fetch(url);
    QVERIFY(result->done);
    QVERIFY(result->image.isNull());
    QVERIFY(result->error.contains(u"Refused"_s));
    QVERIFY(e.env.logText().contains(u"Refused image link"_s));
    QCOMPARE(e.images().runningCount(), 0);
}

void TestServiceImages::loadsDecodesAndKeepsInMemory()
{
    ImagesEnv e;
    // Width and height differ so that a swap of the two would show in the size check.
    e.server.setDefaultResponse(HttpScriptedResponse::withStatus(200, png({40, 30}, Qt::red), "image/png"));
    const QString url = e.server.url(u"/a.png"_s).toString();
    const auto first = e.fetch(url);
    QTRY_VERIFY(first->done);
    QVERIFY2(first->error.isEmpty(), qPrintable(first->error));
    QCOMPARE(first->image.size(), QSize(40, 30));
    QCOMPARE(QColor(first->image.pixel(5, 5)), QColor(Qt::red));
    // The second time comes from memory, synchronously, without a request.
    QCOMPARE(e.images().cached(url).size(), QSize(40, 30));
    const auto second = e.fetch(url);
    QVERIFY(second->done);
    QCOMPARE(e.server.requestCount(), 1);
}

// A big picture's owner keeps only its scaled copy: the decoded original
// leaves memory and comes back from the downloaded bytes, not the server.
void TestServiceImages::releasedImageIsDecodedAgainWithoutTheNetwork()
{
    ImagesEnv e;
    e.server.setDefaultResponse(HttpScriptedResponse::withStatus(200, png({40, 30}, Qt::blue), "image/png"));
    const QString url = e.server.url(u"/big.png"_s).toString();
    // QTRY_VERIFY evaluates its expression again at each poll, so this calls fetch repeatedly
    // until a call finds the picture in memory and is done on return. The request count below
    // therefore also covers fetches made while the first was still running.
    QTRY_VERIFY(e.fetch(url)->done);
    e.images().release(url);
    QVERIFY(e.images().cached(url).isNull());
    const auto again = e.fetch(url);
    QTRY_VERIFY(again->done);
    QVERIFY2(again->error.isEmpty(), qPrintable(again->error));
    QCOMPARE(again->image.size(), QSize(40, 30));
    QCOMPARE(QColor(again->image.pixel(3, 3)), QColor(Qt::blue));
    QCOMPARE(e.server.requestCount(), 1);

    // Nothing to decode it from: a picture put in by hand stays.
    const QString inserted = u"https://img.example.test/inserted.png"_s;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    e.images().insert(inserted, picture);
    e.images().release(inserted);
    QCOMPARE(e.images().cached(inserted).size(), QSize(8, 8));
}

void TestServiceImages::dropsImagesOverTheCap_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("loads");
    // Must equal the limit that the test sets with setMaxImageBytes. The rows stand around it:
    // 65536 bytes load, 65537 and 1310720 do not.
    constexpr qint64 cap = 64 * 1024;
    QTest::newRow("exactly the cap") << cap << true;
    QTest::newRow("one byte over") << cap + 1 << false;
    QTest::newRow("far over") << cap * 20 << false;
}

void TestServiceImages::dropsImagesOverTheCap()
{
    QFETCH(qint64, size);
    QFETCH(bool, loads);
    ImagesEnv e;
    e.images().setMaxImageBytes(64 * 1024);
    // A real picture padded after its end to the size of the row.
    QByteArray body = png({8, 8}, Qt::blue);
    // PNG data ends with its own end chunk, so zeros after it change the length and not the
    // picture. If the encoded picture took 80 bytes, the first row would add 65456 zeros.
    body.append(QByteArray(size - body.size(), '\0'));
    e.server.setDefaultResponse(HttpScriptedResponse::withStatus(200, body, "image/png"));
    const QString url = e.server.url(u"/big.png"_s).toString();
    const auto result = e.fetch(url);
    QTRY_VERIFY(result->done);
    if (loads) {
        QVERIFY2(result->error.isEmpty(), qPrintable(result->error));
        QCOMPARE(result->image.size(), QSize(8, 8));
        return;
    }
    QVERIFY(result->image.isNull());
    QVERIFY2(result->error.contains(u"larger than"_s), qPrintable(result->error));
    // A picture that was dropped must not stay behind in memory, where a later fetch would find
    // it.
    QVERIFY(e.images().cached(url).isNull());
    QVERIFY(e.env.logText().contains(u"larger than"_s));
}

void TestServiceImages::failuresReachTheCaller_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("404") << 404 << QByteArray("nope") << u"failed"_s;
    QTest::newRow("500") << 500 << QByteArray() << u"failed"_s;
    // The test serves every row as image/png, so here status and type both look right and the
    // failure can only come from decoding.
    QTest::newRow("not an image") << 200 << QByteArray("<html>hello</html>") << u"Not a readable image"_s;
}

void TestServiceImages::failuresReachTheCaller()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ImagesEnv e;
    e.server.setDefaultResponse(HttpScriptedResponse::withStatus(status, body, "image/png"));
    const QString url = e.server.url(u"/x.png"_s).toString();
    const auto result = e.fetch(url);
    QTRY_VERIFY(result->done);
    QVERIFY(result->image.isNull());
    QVERIFY2(result->error.contains(expected), qPrintable(result->error));
    // The error names the link, so a caller with several fetches can tell which one failed.
    QVERIFY(result->error.contains(url));
}

void TestServiceImages::runsAtMostFourDownloads()
{
    ImagesEnv e;
    HttpScriptedResponse slow = HttpScriptedResponse::withStatus(200, png({4, 4}, Qt::green), "image/png");
    slow.delayMs = 150;
    e.server.setDefaultResponse(slow);
    QList<std::shared_ptr<Result>> results;
    for (int i = 0; i < 10; ++i)
        results << e.fetch(e.server.url(u"/%1.png"_s.arg(i)).toString());
    // The loop above never returns to the event loop, so no download can have finished yet: the
    // running ones stand at the limit and the rest wait their turn.
    QCOMPARE(e.images().runningCount(), ServiceImages::kMaxParallel);
    // Ten answers of 150 ms, four at a time, take three rounds or about 450 ms. The long timeout
    // is only for a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(results.begin(), results.end(), [](const auto &r) { return r->done; }), 10000);
    // The peak catches an overshoot that the count taken after the loop would miss, such as two
    // waiting downloads started when one ends.
    QCOMPARE(e.images().peakRunning(), ServiceImages::kMaxParallel);
    for (const auto &r : std::as_const(results))
        QVERIFY2(r->error.isEmpty(), qPrintable(r->error));
    QCOMPARE(e.server.requestCount(), 10);
}

void TestServiceImages::globalLink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute path on host")
        << u"/media/a.svg"_s << u"https://cfg.test"_s << u"https://cfg.test/media/a.svg"_s;
    // The slash that ends the base and the one that starts the path become one.
    QTest::newRow("base with slash") << u"/media/a.svg"_s << u"https://cfg.test/"_s
                                     << u"https://cfg.test/media/a.svg"_s;
    QTest::newRow("no leading slash glued")
        << u"media/a.svg"_s << u"https://cfg.test"_s << u"https://cfg.testmedia/a.svg"_s;
    QTest::newRow("already a link") << u"HTTP://x.test/a.png"_s << u"https://cfg.test"_s << u"HTTP://x.test/a.png"_s;
    QTest::newRow("empty") << QString() << u"https://cfg.test"_s << QString();
    // Base and path bring four slashes in a row between them, of which the expected link keeps
    // two.
    QTest::newRow("triple slash") << u"/a.png"_s << u"https:///"_s << u"https://a.png"_s;
}

void TestServiceImages::globalLink()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(useGlobalLinkIfNeed(path, base), expected);
}

// A Q_OBJECT class defined in a .cpp needs its moc output included below, or its meta-object is
// missing at link time.
QTEST_MAIN(TestServiceImages)
#include "test_service_images.moc"
