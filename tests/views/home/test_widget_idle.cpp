// The idle carousel on a real offscreen window: page order and indicator,
// the wait restarting after a swipe, failures recorded once, no pictures at
// all, and nothing left ticking while hidden.

#include "app/services/service_images.h"
#include "support/http_receiver.h"
#include "support/png_bytes.h"
#include "views/widgets/pager_steps.h"
#include "views/widgets/carousel_pager.h"
#include "views/home/widget_idle.h"
#include "views/order/order_test_env.h"
#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/widget_app_scaffold.h"
#include "views/widgets/widget_network_image.h"

#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

struct IdleEnv {
    OrderTestEnv design;
    explicit IdleEnv(const QString &preset = u"basic"_s, ColorTheme theme = ColorTheme::light) : design(preset, theme)
    {
        ServiceLocator::instance().registerLazySingleton<ServiceImages>(
            [] { return std::make_shared<ServiceImages>(); });
    }
    static QString image(int i) { return u"https://img.example.test/idle/%1.jpg"_s.arg(i); }
    void show(int count, const QStringList &extra = {})
    {
        AppContext context;
        context.orderOpened = false;
        for (int i = 0; i < count; ++i) {
            QImage picture(32, 18, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 60, 200, 200));
            di<ServiceImages>().insert(image(i), picture);
            context.greetingPromoImages << image(i);
        }
        context.greetingPromoImages << extra;
        di<ServiceAppContext>().setContext(context);
    }
};

// Counts the paint events a widget gets.
class PaintCount final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(ColorTheme)

class TestWidgetIdle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void indexes_data();
    void indexes();
    void turnsFollowThePictures_data();
    void turnsFollowThePictures();
    void swipeRestartsTheWait();
    void swipeRightOnTheFirstDoesNothing();
    void failedPictureIsRecordedOnceAndDropped();
    void noPictureNeverTurns();
    void hiddenStopsTicking();
    void indicatorStandsOnThePicture_data();
    void indicatorStandsOnThePicture();
    void picturesAreHeldOnlyAtScreenSize();
    void slideRepaintsOnlyThePictures();
    void threePicturesTurnWithoutScaling();
};

void TestWidgetIdle::indexes_data()
{
    QTest::addColumn<double>("page");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("indicator");
    QTest::newRow("first") << 0.0 << 3 << 0 << 0;
    QTest::newRow("wraps") << 3.0 << 3 << 0 << 0;
    QTest::newRow("half way stays") << 1.5 << 3 << 1 << 1;
    QTest::newRow("past half rounds up") << 1.51 << 3 << 1 << 2;
    QTest::newRow("past the last rounds to first") << 2.6 << 3 << 2 << 0;
    QTest::newRow("dragged before the first") << -1.0 << 3 << 2 << 2;
    QTest::newRow("no picture") << 5.0 << 0 << 0 << 0;
}

void TestWidgetIdle::indexes()
{
    QFETCH(double, page);
    QFETCH(int, count);
    QFETCH(int, image);
    QFETCH(int, indicator);
    QCOMPARE(PagerSteps::itemIndex(qint64(std::floor(page)), count), image);
    QCOMPARE(PagerSteps::indicatorIndex(page, count), indicator);
}

void TestWidgetIdle::turnsFollowThePictures_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("indicator"); // after each turn
    QTest::newRow("one picture") << 1 << QList<int>{0, 0, 0};
    QTest::newRow("three pictures") << 3 << QList<int>{1, 2, 0, 1};
}

void TestWidgetIdle::turnsFollowThePictures()
{
    QFETCH(int, count);
    QFETCH(QList<int>, indicator);
    IdleEnv env;
    env.show(count);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    QCOMPARE(idle.pager()->autoScrollTimer()->interval(), CarouselPager::kPeriodMs);
    QVERIFY(idle.pager()->isAutoScrollActive());
    auto *page = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page0"_s);
    for (int turn = 0; turn < indicator.size(); ++turn) {
        idle.pager()->onAutoScrollTick();
        QVERIFY(idle.pager()->isSliding());
        QTRY_VERIFY(!idle.pager()->isSliding());
        // The page number may wrap back once it passes the picture count;
        // the picture shown is what counts.
        QCOMPARE(idle.pager()->page(), std::floor(idle.pager()->page()));
        QCOMPARE(idle.pager()->indicatorIndex(), indicator[turn]);
        QCOMPARE(page->url(), IdleEnv::image((turn + 1) % count));
        QVERIFY(page->hasImage());
    }
    QCOMPARE(idle.indicator()->pages(), count);
}

void TestWidgetIdle::swipeRestartsTheWait()
{
    IdleEnv env;
    env.show(3);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    // Stopped here so that only the swipe can start the wait again.
    idle.pager()->autoScrollTimer()->stop();
    QTest::mousePress(&idle, Qt::LeftButton, {}, QPoint(300, 150));
    QTest::mouseMove(&idle, QPoint(200, 150));
    QVERIFY(!idle.pager()->isAutoScrollActive());
    QTest::mouseRelease(&idle, Qt::LeftButton, {}, QPoint(150, 150));
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(idle.pager()->page(), 1.0);
    QCOMPARE(idle.pager()->indicatorIndex(), 1);
    QVERIFY(idle.pager()->isAutoScrollActive());
    QVERIFY(idle.pager()->autoScrollTimer()->remainingTime() > CarouselPager::kPeriodMs - 1000);
}

void TestWidgetIdle::swipeRightOnTheFirstDoesNothing()
{
    IdleEnv env;
    env.show(3);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    auto *page = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page0"_s);
    auto *next = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page1"_s);
    QCOMPARE(page->url(), IdleEnv::image(0));
    QTest::mousePress(&idle, Qt::LeftButton, {}, QPoint(100, 150));
    QTest::mouseMove(&idle, QPoint(160, 150));
    // Nothing lies before the first picture: it stays put under the finger.
    QCOMPARE(idle.pager()->page(), 0.0);
    QCOMPARE(page->url(), IdleEnv::image(0));
    QVERIFY(!next->isVisible());
    QTest::mouseMove(&idle, QPoint(220, 150));
    QTest::mouseRelease(&idle, Qt::LeftButton, {}, QPoint(220, 150));
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(idle.pager()->page(), 0.0);
    QCOMPARE(page->url(), IdleEnv::image(0));
    QCOMPARE(idle.pager()->indicatorIndex(), 0);
    QVERIFY(idle.pager()->isAutoScrollActive());

    // Forward, by hand and by the timer, goes on without end.
    QTest::mousePress(&idle, Qt::LeftButton, {}, QPoint(300, 150));
    QTest::mouseMove(&idle, QPoint(200, 150));
    QTest::mouseRelease(&idle, Qt::LeftButton, {}, QPoint(150, 150));
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(page->url(), IdleEnv::image(1));
    for (int turn = 2; turn <= 4; ++turn) {
        idle.pager()->onAutoScrollTick();
        QTRY_VERIFY(!idle.pager()->isSliding());
        QCOMPARE(page->url(), IdleEnv::image(turn % 3));
        QCOMPARE(idle.pager()->indicatorIndex(), turn % 3);
    }
    // Back from a later page is a turn like any other.
    QTest::mousePress(&idle, Qt::LeftButton, {}, QPoint(100, 150));
    QTest::mouseMove(&idle, QPoint(200, 150));
    QTest::mouseRelease(&idle, Qt::LeftButton, {}, QPoint(250, 150));
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(page->url(), IdleEnv::image(0));
    QCOMPARE(idle.pager()->indicatorIndex(), 0);
}

void TestWidgetIdle::failedPictureIsRecordedOnceAndDropped()
{
    IdleEnv env;
    const QString broken = u"ftp://img.example.test/broken.jpg"_s;
    env.show(0, {broken});
    AppContext context = *di<ServiceAppContext>().payload();
    context.greetingPromoImages.prepend(IdleEnv::image(0));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    di<ServiceImages>().insert(IdleEnv::image(0), picture);
    di<ServiceAppContext>().setContext(context);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    // The second page shows the broken link on the first turn.
    idle.pager()->onAutoScrollTick();
    QTRY_COMPARE(idle.images(), QStringList{IdleEnv::image(0)});
    QTRY_VERIFY(!idle.pager()->isSliding());
    idle.pager()->onAutoScrollTick();
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(di<ServiceAppContext>().failedImageUrls(), QStringList{broken});
    int shown = 0;
    for (const QString &line : env.design.env.logLines())
        shown += line.contains(u"Failed show "_s + broken) ? 1 : 0;
    QCOMPARE(shown, 1);
    QCOMPARE(idle.indicator()->pages(), 1);
}

void TestWidgetIdle::noPictureNeverTurns()
{
    IdleEnv env;
    env.show(0);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    QVERIFY(idle.images().isEmpty());
    QVERIFY(!idle.pager()->isAutoScrollActive());
    // A tick that still arrives divides nothing.
    idle.pager()->onAutoScrollTick();
    idle.pager()->jumpTo(7);
    QVERIFY(!idle.pager()->isSliding());
    QVERIFY(!idle.scaffold()->isVisible());
}

void TestWidgetIdle::hiddenStopsTicking()
{
    IdleEnv env;
    env.show(2);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    idle.pager()->onAutoScrollTick();
    QVERIFY(idle.pager()->isSliding());
    idle.hide();
    QVERIFY(!idle.pager()->isSliding());
    QVERIFY(!idle.pager()->isAutoScrollActive());
    QCOMPARE(idle.pager()->page(), 1.0);
    idle.show();
    QVERIFY(idle.pager()->isAutoScrollActive());
    // Shown again, it starts over at the first picture.
    QCOMPARE(idle.pager()->page(), 0.0);
    QCOMPARE(idle.pager()->indicatorIndex(), 0);
}

QTEST_MAIN(TestWidgetIdle)
// The pictures are screen-sized: the carousel keeps each only scaled to its
// page, for the page shown and the next one, none of the decoded originals,
// and nothing at all while an order hides it.
void TestWidgetIdle::picturesAreHeldOnlyAtScreenSize()
{
    IdleEnv env;
    HttpReceiver server;
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray png = pngBytesOf(picture);
    server.setDefaultResponse(HttpScriptedResponse::withStatus(200, png, "image/png"));
    AppContext context;
    context.orderOpened = false;
    for (int i = 0; i < 3; ++i)
        context.greetingPromoImages << server.url(u"/idle/%1.png"_s.arg(i)).toString();
    di<ServiceAppContext>().setContext(context);
    WidgetIdle idle;
    idle.resize(400, 300);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    auto *page = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page0"_s);
    auto *next = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page1"_s);
    QTRY_VERIFY(page->hasImage() && next->hasImage());
    QCOMPARE(next->url(), context.greetingPromoImages[1]);
    QTRY_VERIFY(std::all_of(context.greetingPromoImages.cbegin(), context.greetingPromoImages.cend(),
                            [](const QString &url) { return di<ServiceImages>().cached(url).isNull(); }));
    QVERIFY(page->image().isNull());
    QVERIFY(next->image().isNull());

    idle.pager()->onAutoScrollTick();
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(page->url(), context.greetingPromoImages[1]);
    QVERIFY(page->hasImage());
    QTRY_VERIFY(next->hasImage());
    QCOMPARE(next->url(), context.greetingPromoImages[2]);

    idle.hide();
    QVERIFY(!page->hasImage());
    QVERIFY(!next->hasImage());
    // Back again: from the downloaded bytes, without asking the server.
    const qsizetype requests = server.requestCount();
    idle.show();
    QTRY_VERIFY(page->hasImage());
    QCOMPARE(page->url(), context.greetingPromoImages[0]);
    QCOMPARE(server.requestCount(), requests);
}

// Every frame of a slide repaints the screen's worth of pictures; the
// background under them is hidden and must not be filled on each frame too.
void TestWidgetIdle::slideRepaintsOnlyThePictures()
{
    IdleEnv env;
    env.show(3);
    WidgetIdle idle;
    idle.resize(640, 360);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    auto *page = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page0"_s);
    auto *next = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page1"_s);
    QTRY_VERIFY(page->hasImage());
    // Made ready while hidden, also when the carousel was laid out anew meanwhile.
    QTRY_VERIFY(next->hasImage());
    idle.repaint(); // what was waiting to be painted is, before the count starts
    PaintCount background;
    PaintCount pictures;
    idle.scaffold()->installEventFilter(&background);
    page->installEventFilter(&pictures);
    idle.pager()->onAutoScrollTick();
    QTRY_VERIFY(!idle.pager()->isSliding());
    QVERIFY2(pictures.count > 2, "the slide was not drawn frame by frame");
    QCOMPARE(background.count, 0);
}

// The usual greeting has a few pictures: once each was shown, a turn finds
// the next one ready at screen size rather than scaling it again.
void TestWidgetIdle::threePicturesTurnWithoutScaling()
{
    IdleEnv env;
    env.show(3);
    WidgetIdle idle;
    idle.resize(640, 360);
    idle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&idle));
    auto *next = idle.findChild<WidgetNetworkImage *>(u"WidgetIdle_page1"_s);
    auto *slide = idle.pager()->findChild<QVariantAnimation *>();
    QVERIFY(slide);
    QTRY_VERIFY(next->hasImage());
    idle.pager()->onAutoScrollTick();
    QTRY_VERIFY(!idle.pager()->isSliding());
    QTRY_VERIFY(next->hasImage());
    // The second turn brings the first picture back as the next page.
    bool readyAtOnce = false;
    connect(slide, &QVariantAnimation::finished, this, [&] { readyAtOnce = next->hasImage(); });
    idle.pager()->onAutoScrollTick();
    QTRY_VERIFY(!idle.pager()->isSliding());
    QCOMPARE(next->url(), IdleEnv::image(0));
    QVERIFY(readyAtOnce);
}

void TestWidgetIdle::indicatorStandsOnThePicture_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<ColorTheme>("theme");
    QTest::addColumn<int>("pages");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
        for (const ColorTheme theme : {ColorTheme::light, ColorTheme::dark})
            for (const int pages : {3, 7}) {
                const char *themeName = theme == ColorTheme::dark ? "dark" : "light";
                QTest::addRow("%s %s %s", qPrintable(preset), themeName, pages > 5 ? "counter" : "dots")
                    << preset << theme << pages;
            }
}

// On a white and on a black picture alike: no box around the marks (the
// indicator's corners are the picture), and the marks stand out from it.
void TestWidgetIdle::indicatorStandsOnThePicture()
{
    QFETCH(QString, preset);
    QFETCH(ColorTheme, theme);
    QFETCH(int, pages);
    for (const QColor &paper : {QColor(Qt::white), QColor(Qt::black)}) {
        IdleEnv env(preset, theme);
        AppContext context;
        for (int i = 0; i < pages; ++i) {
            QImage picture(32, 18, QImage::Format_RGB32);
            picture.fill(paper);
            di<ServiceImages>().insert(IdleEnv::image(i), picture);
            context.greetingPromoImages << IdleEnv::image(i);
        }
        di<ServiceAppContext>().setContext(context);
        WidgetIdle idle;
        idle.resize(640, 360);
        idle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&idle));
        WidgetSliderIndicator *indicator = idle.indicator();
        QTRY_COMPARE(indicator->pages(), pages);
        QTRY_COMPARE(idle.grab().toImage().pixelColor(4, 4), paper);
        const QImage screen = idle.grab().toImage();
        const QRect area(indicator->mapTo(&idle, QPoint(0, 0)), indicator->size());
        // The edge of the indicator all round, where a pill would show.
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y) {
                if (x != area.left() && x != area.right() && y != area.top() && y != area.bottom() &&
                    y != area.center().y())
                    continue;
                if (x != area.left() && x != area.right() && y == area.center().y())
                    continue;
                const QColor c = screen.pixelColor(x, y);
                QVERIFY2(std::abs(qGray(c.rgb()) - qGray(paper.rgb())) <= 8,
                         qPrintable(u"%1 at %2,%3 on the edge of the indicator"_s.arg(c.name()).arg(x).arg(y)));
            }
        // Every mark differs clearly from the picture somewhere.
        const auto differs = [&](const QRect &mark) {
            for (int y = mark.top(); y <= mark.bottom(); ++y)
                for (int x = mark.left(); x <= mark.right(); ++x) {
                    const QColor c = screen.pixelColor(area.topLeft() + QPoint(x, y));
                    if (std::abs(qGray(c.rgb()) - qGray(paper.rgb())) > 60)
                        return true;
                }
            return false;
        };
        if (pages > WidgetSliderIndicator::kMaxDots) {
            QVERIFY(differs(QRect(QPoint(0, 0), indicator->size())));
        } else {
            for (const QRectF &dot : indicator->dotRects())
                QVERIFY2(differs(dot.toAlignedRect()),
                         qPrintable(u"a dot at %1,%2 is lost on %3"_s.arg(dot.x()).arg(dot.y()).arg(paper.name())));
        }
    }
}

#include "test_widget_idle.moc"
