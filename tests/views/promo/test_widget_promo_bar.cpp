// The promotions bar on real offscreen windows: its pages and where the
// dishes stand, the endless pager's modulo jump, covers that fail (refused
// for good, or cut off and tried again with the next order), and no timer
// left ticking when the bar is out of sight.

#include "app/services/service_images.h"
#include "support/http_receiver.h"
#include "views/home/screen_home.h"
#include "views/order/order_test_env.h"
#include "views/promo/widget_promo.h"
#include "views/promo/widget_promo_bar.h"
#include "views/promo/widget_promo_name.h"
#include "views/recommendation/widget_recommendation.h"
#include "views/widgets/carousel_pager.h"
#include "views/widgets/designed/widget_slider_indicator.h"

#include "support/png_bytes.h"
#include "support/utils/utils_contrast.h"
#include "views/home/widget_anonym.h"
#include "views/home/widget_client.h"
#include "views/order/widget_order.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

// ColorTheme is a column type in runKeepsItsHueOnItsHighlight_data(), and Qt Test stores column
// values through the meta-type system. The macro has to stand outside any namespace, which is why
// it comes before the anonymous one.
Q_DECLARE_METATYPE(ColorTheme)

namespace {

// A small flat picture that decodes without trouble. The handler in BarEnv and the one put in its
// place in cutOffCoverIsTriedAgainWithTheNextOrder() both answer with it, so a cover that fails
// does so because of the answer and not the picture.
QByteArray png()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return pngBytesOf(image);
}

// Covers served over loopback: /ok/… is a picture, /gone/… 404, /garbage/…
// bytes that are no picture, /cut/… a connection closed without an answer.
struct BarEnv {
    // Members are built in this order and destroyed in reverse, so the design environment is up
    // before the server and goes down after it. Tests declare their BarEnv ahead of their widgets
    // for the same reason: the widgets are destroyed while the services they use still stand.
    OrderTestEnv design;
    HttpReceiver server;
    BarEnv()
    {
        ServiceLocator::instance().registerLazySingleton<ServiceImages>(
            [] { return std::make_shared<ServiceImages>(); });
        // The first path segment picks the answer. The garbage branch reports status 200 and an
        // image type on purpose, so neither can give the failure away and it has to come from
        // decoding the bytes.
        server.setHandler([](const HttpRequestRecord &request) -> std::optional<HttpScriptedResponse> {
            if (request.path.startsWith(u"/ok/"_s))
                return HttpScriptedResponse::withStatus(200, png(), "image/png");
            if (request.path.startsWith(u"/gone/"_s))
                return HttpScriptedResponse::withStatus(404, "not here", "text/plain");
            if (request.path.startsWith(u"/garbage/"_s))
                return HttpScriptedResponse::withStatus(200, "<html>no picture</html>", "image/png");
            // The cut kind has no branch of its own. Any path that matched none of the prefixes
            // above ends here, so a misspelt kind behaves like a cut connection and not like a
            // 404.
            return HttpScriptedResponse::drop();
        });
    }
    // The kind must match a prefix tested in the handler above. The number keeps the addresses of
    // one test apart, because failures and cached pictures are looked up by address.
    QString cover(const QString &kind, int i) const { return server.url(u"/%1/%2.png"_s.arg(kind).arg(i)).toString(); }
    // The number goes into the name, which lets pages() tell one promotion from the next and so
    // check their order. Tests that are not about covers leave the address out.
    static Promotion promotion(int i, const QString &url = {})
    {
        return Promotion{u"Акция %1"_s.arg(i), {u"скидка"_s}, url};
    }
    static QList<Recommendation> dishes(int count)
    {
        QList<Recommendation> out;
        for (int i = 0; i < count; ++i)
            out.append(
                Recommendation{u"Блюдо %1"_s.arg(i), {}, {}, OrderMake::dec("1290"), OrderMake::dec("250"), u"г"_s});
        return out;
    }
    static QList<Promotion> promotions(int count)
    {
        QList<Promotion> out;
        for (int i = 0; i < count; ++i)
            out.append(promotion(i));
        return out;
    }
};

// Names the widgets whose size moves away from the one they had when
// watched: a page resized in a frame fits its names and scales its pictures
// again in that frame.
class ResizeWatch final : public QObject
{
public:
    // Takes the present size of the root and its descendants as the starting point. Children added
    // later are not watched, so call it once the page is complete. The same watch can take several
    // roots, as the slide test does with two pages.
    void watch(QWidget *root)
    {
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        widgets.append(root);
        for (QWidget *widget : std::as_const(widgets)) {
            m_sizes.insert(widget, widget->size());
            widget->installEventFilter(this);
        }
    }
    QStringList resized;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A resize event alone proves nothing: Qt also sends one to a hidden widget when it is
        // shown, with the size it already had. Comparing with the last recorded size leaves those
        // out, while a change there and back counts twice, since the record moves along with every
        // change.
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent *>(event)->size();
            if (size != m_sizes.value(watched)) {
                resized.append(watched->objectName());
                m_sizes.insert(watched, size);
            }
        }
        // The event goes on to the widget, so watching does not alter how a page lays itself out.
        return false;
    }

private:
    QHash<QObject *, QSize> m_sizes;
};

// The shipped configuration with `design` laid over its design keys.
void useDesign(const QJsonObject &design)
{
    QFile shipped(u":/assets/build_config.json"_s);
    // A failed QVERIFY returns from this helper alone. The calling test is marked as failed but
    // runs on with the design it had before.
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonObject general = json.value("general_config"_L1).toObject();
    QJsonObject config = general.value("config"_L1).toObject();
    // Keys are replaced whole, not merged. A color_styles object with two colours takes the place
    // of the complete shipped color_styles, so colours left out of it are no longer in the
    // configuration.
    for (auto it = design.begin(); it != design.end(); ++it)
        config.insert(it.key(), it.value());
    // QJsonObject::value() hands out copies, so changing the inner object does not touch the outer
    // ones. It has to be put back from the inside out: config into general_config, then
    // general_config into the root.
    general.insert("config"_L1, config);
    json.insert("general_config"_L1, general);
    di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(json));
    // The update comes after the new configuration is stored, so that the design service works
    // from the new one. Widgets under test are built after this call.
    di<ServiceOrneloDesign>().onBuildConfigUpdate();
}

// Hue is an angle, so the shorter way round counts: 350 and 10 degrees differ by 340 directly, and
// min(340, 20) gives 20. The result stays between 0 and 180. Near-grey colours have no meaningful
// hue, so callers check the chroma first.
double hueDistance(const QColor &a, const QColor &b)
{
    const double d = std::abs(UtilsContrast::toOklch(a).hue - UtilsContrast::toOklch(b).hue);
    return std::min(d, 360 - d);
}

// Turns the hue and chroma of both colours into plane coordinates and takes the straight-line
// distance together with lightness. Subtracting hues directly would jump at 360 degrees and give
// weight to the hue of greys. With equal lightness, chroma 0.1 and hues 0 and 180, the distance is
// 0.2.
double perceivedDistance(const QColor &a, const QColor &b)
{
    const UtilsContrast::Oklch p = UtilsContrast::toOklch(a);
    const UtilsContrast::Oklch q = UtilsContrast::toOklch(b);
    const double rad = std::numbers::pi / 180;
    return std::hypot(p.lightness - q.lightness, p.chroma * std::cos(p.hue * rad) - q.chroma * std::cos(q.hue * rad),
                      p.chroma * std::sin(p.hue * rad) - q.chroma * std::sin(q.hue * rad));
}

// Called after setItems(), so the bar is first shown with its pages already known. The wait lets
// the window be exposed, after which geometry and visibility can be checked. As in useDesign(), a
// failure here returns from the helper and not from the test.
void showBar(WidgetPromoBar &bar)
{
    bar.resize(520, 520);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
}

} // namespace

// Qt Test runs the private slots in the order declared and calls the slot with the _data suffix
// first to fill the rows of its namesake. A new table-driven test needs both slots declared here.
// Apart from fontFitting(), which checks a plain function, every test starts with its own BarEnv,
// so no server or widget is shared between them.
class TestWidgetPromoBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pages_data();
    void pages();
    void cardPlacement_data();
    void cardPlacement();
    void moduloJumpKeepsTheSamePageInView();
    void nextPageIsMadeAfterTheSlideNotInItsLastFrame();
    void slideMovesPagesWithoutResizingThem_data();
    void slideMovesPagesWithoutResizingThem();
    void swipeRestartsTheWait();
    void failingCoverLeavesTheBar_data();
    void failingCoverLeavesTheBar();
    void onlyPageFailingTakesTheBarOffTheHomeScreen();
    void cutOffCoverIsTriedAgainWithTheNextOrder();
    void timerRunsOnlyOnScreen();
    void hugeTagIsBoundedAndElidedOnce_data();
    void hugeTagIsBoundedAndElidedOnce();
    void fittedNameKeepsItsLineLimit_data();
    void fittedNameKeepsItsLineLimit();
    void fontFitting_data();
    void fontFitting();
    void highlightStandsBehindItsOwnRun_data();
    void highlightStandsBehindItsOwnRun();
    void nameDrawnAheadFollowsItsChanges_data();
    void nameDrawnAheadFollowsItsChanges();
    void chipLabelKeepsItsHue_data();
    void chipLabelKeepsItsHue();
    void runKeepsItsHueOnItsHighlight_data();
    void runKeepsItsHueOnItsHighlight();
};

// Expected pages hold the dishes first, up to four on a page, and then one page per promotion.
// Five dishes and two promotions therefore give 4, 1, 0, 0.
void TestWidgetPromoBar::pages_data()
{
    QTest::addColumn<int>("dishes");
    QTest::addColumn<int>("promotions");
    QTest::addColumn<QList<int>>("dishesPerPage"); // 0: a promotion's page
    QTest::addColumn<int>("mode");
    using Mode = WidgetSliderIndicator::Mode;
    QTest::newRow("nothing") << 0 << 0 << QList<int>{} << int(Mode::none);
    QTest::newRow("one dish") << 1 << 0 << QList<int>{1} << int(Mode::none);
    QTest::newRow("two dishes") << 2 << 0 << QList<int>{2} << int(Mode::none);
    QTest::newRow("three dishes and a promotion") << 3 << 1 << QList<int>{3, 0} << int(Mode::dots);
    QTest::newRow("five dishes and two promotions") << 5 << 2 << QList<int>{4, 1, 0, 0} << int(Mode::dots);
    // Six pages switch the indicator from dots to a counter, while the four pages of the row above
    // still get dots. The table does not pin down what five pages show.
    QTest::newRow("eight dishes and four promotions") << 8 << 4 << QList<int>{4, 4, 0, 0, 0, 0} << int(Mode::counter);
}

void TestWidgetPromoBar::pages()
{
    QFETCH(int, dishes);
    QFETCH(int, promotions);
    QFETCH(QList<int>, dishesPerPage);
    QFETCH(int, mode);
    BarEnv env;
    WidgetPromoBar bar;
    bar.setItems(BarEnv::promotions(promotions), BarEnv::dishes(dishes));
    showBar(bar);
    QCOMPARE(bar.allItems().size(), dishesPerPage.size());
    // Moves on only at pages that hold a promotion. Comparing names in step with it checks that
    // promotions keep the order they were given in, behind the dish pages.
    int promotion = 0;
    for (qsizetype i = 0; i < dishesPerPage.size(); ++i) {
        const WidgetPromoBar::Page &page = bar.allItems()[i];
        QCOMPARE(page.dishes.size(), dishesPerPage[i]);
        QCOMPARE(page.promotion.has_value(), dishesPerPage[i] == 0);
        if (page.promotion)
            QCOMPARE(page.promotion->name, BarEnv::promotion(promotion++).name);
    }
    QCOMPARE(bar.hasPages(), !dishesPerPage.isEmpty());
    QCOMPARE(int(bar.indicator()->mode()), mode);
    // The marks stand without a box, as on the idle pictures.
    QVERIFY(bar.indicator()->isOverPicture());
    // The first page is in view and starts the indicator.
    if (bar.hasPages()) {
        // The index counts pages from 0 although the pager's own position starts at ten times the
        // page count. A bar with three pages stands at 30 and still reports 0.
        QCOMPARE(bar.pager()->indicatorIndex(), 0);
        QVERIFY(bar.pageWidget(0) && bar.pageWidget(0)->isVisible());
        QCOMPARE(bar.pageWidget(0)->geometry(), bar.squareRect(bar.pager()->page()).toAlignedRect());
    }
    // One page stays still; more turn by themselves.
    QCOMPARE(bar.pager()->isAutoScrollActive(), dishesPerPage.size() > 1);
}

void TestWidgetPromoBar::cardPlacement_data()
{
    QTest::addColumn<int>("dishes");
    QTest::addColumn<int>("promotions");
    QTest::newRow("one dish") << 1 << 0;
    QTest::newRow("two dishes") << 2 << 0;
    QTest::newRow("three dishes") << 3 << 0;
    QTest::newRow("three dishes and a promotion") << 3 << 1;
    QTest::newRow("five dishes and two promotions") << 5 << 2;
}

void TestWidgetPromoBar::cardPlacement()
{
    QFETCH(int, dishes);
    QFETCH(int, promotions);
    BarEnv env;
    WidgetPromoBar bar;
    bar.setItems(BarEnv::promotions(promotions), BarEnv::dishes(dishes));
    showBar(bar);
    const QRectF square = bar.squareRect(bar.pager()->page());
    QVERIFY(square.width() > 0);
    QCOMPARE(square.width(), square.height());
    // QRectF::bottom() is y plus height, so a square touching the lower edge gives exactly the
    // bar's height. QRect::bottom() would be one less, which matters for the integer card
    // rectangles compared further down.
    QCOMPARE(square.bottom(), double(bar.height()));

    QWidget *page = bar.pageWidget(0);
    QVERIFY(page);
    QList<WidgetRecommendation *> cards = page->findChildren<WidgetRecommendation *>();
    // Dish pages come before promotions, so page 0 holds the first four dishes at most. A fifth
    // one stands on page 1.
    const int onPage = std::min(dishes, 4);
    QCOMPARE(cards.size(), onPage);
    // findChildren() says nothing about position, so the cards are put in reading order from the
    // bottom row up, and left to right within a row. With three dishes, cards[0] and cards[1] are
    // the bottom pair and cards[2] stands above them. The checks below rely on these indexes.
    std::sort(cards.begin(), cards.end(),
              [](QWidget *a, QWidget *b) { return a->y() != b->y() ? a->y() > b->y() : a->x() < b->x(); });
    // One name size for every dish of the bar, also those on other pages.
    const QList<WidgetRecommendation *> all = bar.findChildren<WidgetRecommendation *>();
    // With five dishes the fifth card belongs to page 1, which is not in view. It must exist by
    // now all the same, or the shared name size could not be compared across pages.
    QCOMPARE(all.size(), dishes);
    for (WidgetRecommendation *card : all)
        QCOMPARE(card->nameFontSize(), all[0]->nameFontSize());
    const QRect area = page->rect();
    for (WidgetRecommendation *card : std::as_const(cards))
        QVERIFY2(area.contains(card->geometry()), "a card stands outside its page");
    // The indicator is placed in the bar's coordinates and the cards in the page's, so the page's
    // own offset is taken off. Without a visible indicator the page height is the limit: on a page
    // 400 pixels tall the lowest card row may end at pixel 399.
    const double indicatorTop = bar.indicator()->isVisible() ? bar.indicator()->y() - page->y() : area.height();
    for (WidgetRecommendation *card : std::as_const(cards))
        QVERIFY2(card->geometry().bottom() < indicatorTop, "a card runs under the page dots");
    if (onPage == 1) {
        // The tall card of its own, centred.
        QCOMPARE(cards[0]->geometry().center().x(), area.center().x());
        // Height follows width at 548 to 427, so a card 300 wide should be about 385 tall. Two
        // pixels are allowed for rounding to whole sizes. Cards in pairs use 225 to 176 below.
        QVERIFY(std::abs(cards[0]->width() * 548.0 / 427.0 - cards[0]->height()) <= 2);
        return;
    }
    // Cards in pairs, the first two side by side, equal in size.
    QCOMPARE(cards[0]->y(), cards[1]->y());
    QVERIFY(cards[0]->x() < cards[1]->x());
    for (WidgetRecommendation *card : std::as_const(cards)) {
        QCOMPARE(card->size(), cards[0]->size());
        QVERIFY(std::abs(card->width() * 225.0 / 176.0 - card->height()) <= 2);
    }
    if (onPage == 2) {
        // Where a top row stands: in the upper half, the lower half empty.
        QVERIFY(cards[0]->geometry().bottom() <= area.height() / 2);
    } else {
        // Dish 3 above dish 1, at the left.
        QCOMPARE(cards[2]->x(), cards[0]->x());
        QVERIFY(cards[2]->geometry().bottom() < cards[0]->y());
    }
}

void TestWidgetPromoBar::moduloJumpKeepsTheSamePageInView()
{
    BarEnv env;
    WidgetPromoBar bar;
    bar.setItems(BarEnv::promotions(3), {});
    showBar(bar);
    // Started at 10 x N, so a swipe back works from the first page.
    QCOMPARE(bar.pager()->page(), 30.0);
    // Jumps well past the page count so that the next tick has something to bring back. Position
    // 40 and position 1 show the same page of three.
    bar.pager()->jumpTo(40); // 40 mod 3 = 1
    QWidget *shown = bar.pageWidget(1);
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(bar.pager()->indicatorIndex(), 1);
    // The tick is called directly, so the test need not wait a whole period. With three pages, 40
    // is brought back to 1 before the slide to 2 begins, which is why the position must now lie
    // between 1 and 2.
    bar.pager()->onAutoScrollTick();
    // Brought back near 0 before the slide, with the same page in view.
    QVERIFY(bar.pager()->isSliding());
    QVERIFY(bar.pager()->page() >= 1 && bar.pager()->page() < 2);
    // Comparing the widget and not just the index shows that the jump back did not remake the
    // page, which would be seen as a flicker.
    QCOMPARE(bar.pageWidget(1), shown);
    QTRY_VERIFY(!bar.pager()->isSliding());
    QCOMPARE(bar.pager()->page(), 2.0);
    QCOMPARE(bar.pager()->indicatorIndex(), 2);
    QVERIFY(bar.pageWidget(2) && bar.pageWidget(2)->isVisible());
    // The page that slid out holds nothing any more.
    QVERIFY(!bar.pageWidget(1));
    // A number not past N is left as it is.
    bar.pager()->onAutoScrollTick();
    // From 2 the slide goes on to 3. That is not past the page count of 3, so it stays 3 and is
    // not turned into 0, while the indicator shows 3 mod 3 = 0.
    QTRY_VERIFY(!bar.pager()->isSliding());
    QCOMPARE(bar.pager()->page(), 3.0);
    QCOMPARE(bar.pager()->indicatorIndex(), 0);
}

void TestWidgetPromoBar::nextPageIsMadeAfterTheSlideNotInItsLastFrame()
{
    BarEnv env;
    WidgetPromoBar bar;
    bar.setItems(BarEnv::promotions(4), {});
    showBar(bar);
    // Ten times four pages. Positions 40, 41 and 42 thus stand for pages 0, 1 and 2 in the checks
    // that follow.
    QCOMPARE(bar.pager()->page(), 40.0);
    // Ready, hidden, before the first slide starts.
    QTRY_VERIFY(bar.pageWidget(1));
    QVERIFY(!bar.pageWidget(1)->isVisible());
    // The slide's last frame: the page that came in is shown, the one after
    // it costs more than a frame to make and waits for the next turn.
    bar.pager()->jumpTo(41.0);
    // These three checks must come before anything runs the event loop. QVERIFY does not, so they
    // see the state left by the jump itself; the QTRY_VERIFY after them does, and gives the bar
    // its turn to make page 2.
    QVERIFY(bar.pageWidget(1) && bar.pageWidget(1)->isVisible());
    QVERIFY(!bar.pageWidget(0));
    QVERIFY(!bar.pageWidget(2));
    QTRY_VERIFY(bar.pageWidget(2));
    QVERIFY(!bar.pageWidget(2)->isVisible());
    // No more covers held than the page shown and the next one.
    QVERIFY(!bar.pageWidget(0) && !bar.pageWidget(3));
    // The next slide's first frame finds it made: the same widget comes in.
    QPointer<QWidget> next = bar.pageWidget(2);
    bar.pager()->jumpTo(41.05);
    QCOMPARE(bar.pageWidget(2), next.data());
    QVERIFY(next->isVisible());
}

void TestWidgetPromoBar::slideMovesPagesWithoutResizingThem_data()
{
    // Widths where the pages stand at whole and at half pixels.
    QTest::addColumn<QSize>("size");
    QTest::newRow("square") << QSize(520, 520);
    QTest::newRow("wide, odd margins") << QSize(853, 401);
}

void TestWidgetPromoBar::slideMovesPagesWithoutResizingThem()
{
    QFETCH(QSize, size);
    BarEnv env;
    QList<Promotion> promotions;
    // The covers are put into the image service under their addresses beforehand, so the test
    // needs no request. At 640 pixels they are larger than the square either window size allows
    // and have to be scaled down, which is the work the slide must not repeat.
    for (int i = 0; i < 2; ++i) {
        const QString url = u"https://img.example.test/promo/%1.jpg"_s.arg(i);
        QImage cover(640, 640, QImage::Format_RGB32);
        cover.fill(Qt::darkMagenta);
        di<ServiceImages>().insert(url, cover);
        promotions.append(BarEnv::promotion(i, url));
    }
    WidgetPromoBar bar;
    bar.setItems(promotions, BarEnv::dishes(3));
    bar.resize(size);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Three dishes share one page and the two promotions take one each, so there are three pages
    // and the start is 30.
    QCOMPARE(bar.pager()->page(), 30.0);
    // The promotion next in line is ready while the bar waits: name fitted
    // and cover scaled to its page, though nobody has seen it yet.
    QTRY_VERIFY(bar.pageWidget(1));
    auto *next = qobject_cast<WidgetPromo *>(bar.pageWidget(1));
    QVERIFY(next);
    QVERIFY(!next->isVisible());
    const QSize pageSize = bar.pageWidget(0)->size();
    QCOMPARE(next->size(), pageSize);
    QVERIFY(!next->coverPixels().isEmpty());
    const QSize cover = next->coverPixels();
    // Cover and name size are noted before the slide and compared after it. Equal values together
    // with an empty resize list show that the work done ahead was kept.
    const double nameSize = next->nameWidget()->fontPixelSize();

    ResizeWatch watch;
    watch.watch(bar.pageWidget(0));
    watch.watch(next);
    // Thirty steps take the position from 30 to exactly 31, so the last pass is also the frame in
    // which the slide ends. repaint() paints at once, while update() would let the frames merge
    // into one.
    for (int frame = 1; frame <= 30; ++frame) {
        bar.pager()->jumpTo(30.0 + frame / 30.0);
        bar.repaint();
        // The page sliding out may already be gone in the last frame, so the pointer is tested
        // before the size. Page 1 is asked for anew in each frame, so a page made again during the
        // slide would be measured as well.
        for (QWidget *page : {bar.pageWidget(0), bar.pageWidget(1)}) {
            if (page && page->isVisible())
                QCOMPARE(page->size(), pageSize);
        }
    }
    // Moved by whole pixels, never resized: nothing fitted or scaled anew.
    QCOMPARE(watch.resized, QStringList{});
    QCOMPARE(bar.pageWidget(1), next);
    QCOMPARE(next->coverPixels(), cover);
    QCOMPARE(next->nameWidget()->fontPixelSize(), nameSize);
    QCOMPARE(next->geometry(), bar.squareRect(bar.pager()->page()).toAlignedRect());
}

void TestWidgetPromoBar::swipeRestartsTheWait()
{
    BarEnv env;
    WidgetPromoBar bar;
    bar.setItems(BarEnv::promotions(2), {});
    showBar(bar);
    QCOMPARE(bar.pager()->autoScrollTimer()->interval(), CarouselPager::kPeriodMs);
    const QPoint middle = bar.rect().center();
    // Holding the bar stops the timer, so it cannot turn a page under the finger. Dragging right
    // by a third of the width is enough to go back one page: two pages start at 20, the swipe ends
    // at 19, and 19 mod 2 = 1.
    QTest::mousePress(&bar, Qt::LeftButton, {}, middle);
    QVERIFY(!bar.pager()->isAutoScrollActive());
    QTest::mouseMove(&bar, middle + QPoint(bar.width() / 3, 0));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, middle + QPoint(bar.width() / 3, 0));
    QTRY_VERIFY(!bar.pager()->isSliding());
    // Swiped back one page from the start, and waiting a full period again.
    QCOMPARE(bar.pager()->page(), 19.0);
    QCOMPARE(bar.pager()->indicatorIndex(), 1);
    QVERIFY(bar.pager()->isAutoScrollActive());
    // A wait that merely resumed would have less time left than a new one. The second of slack
    // covers the time between the end of the slide and this check.
    QVERIFY(bar.pager()->autoScrollTimer()->remainingTime() > CarouselPager::kPeriodMs - 1000);
}

void TestWidgetPromoBar::failingCoverLeavesTheBar_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("404") << u"gone"_s;
    QTest::newRow("not a picture") << u"garbage"_s;
    QTest::newRow("not http") << u"ftp"_s;
}

void TestWidgetPromoBar::failingCoverLeavesTheBar()
{
    QFETCH(QString, kind);
    BarEnv env;
    // cover() builds addresses on the loopback server, so the one with a foreign scheme has to be
    // written out. The other two kinds do get an answer, which is then refused.
    const QString bad = kind == "ftp"_L1 ? u"ftp://127.0.0.1/cover.png"_s : env.cover(kind, 1);
    const QString good = env.cover(u"ok"_s, 2);
    const QList<Promotion> promotions{BarEnv::promotion(1, bad), BarEnv::promotion(2, good)};
    WidgetPromoBar bar;
    QSignalSpy changed(&bar, &WidgetPromoBar::pagesChanged);
    bar.setItems(promotions, {}, u"order-1"_s);
    showBar(bar);
    QTRY_COMPARE(bar.allItems().size(), 1);
    QCOMPARE(bar.allItems()[0].promotion->imageUrl, good);
    // The spy is in place before setItems(), so one signal in all means that dropping the page was
    // announced once and that setting the items added none.
    QCOMPARE(changed.size(), 1);
    // Refused for the rest of the run, recorded once, also for the next order.
    QCOMPARE(di<ServiceAppContext>().failedImageUrls(), QStringList{bad});
    bar.setItems(promotions, {}, u"order-2"_s);
    // Compared at once, without waiting: an address already refused is left out while the items
    // are set, so its page does not appear even briefly. The order id has changed here, which
    // shows that a new order does not lift the refusal.
    QCOMPARE(bar.allItems().size(), 1);
    QTRY_VERIFY(bar.pageWidget(0));
    auto *promo = qobject_cast<WidgetPromo *>(bar.pageWidget(0));
    QVERIFY(promo);
    QTRY_COMPARE(promo->coverState(), WidgetPromo::Cover::image);
    QCOMPARE(di<ServiceAppContext>().failedImageUrls(), QStringList{bad});
}

void TestWidgetPromoBar::onlyPageFailingTakesTheBarOffTheHomeScreen()
{
    BarEnv env;
    Order order;
    order.id = u"order-1"_s;
    order.orderItems.append(OrderMake::position(OrderMake::product(u"Борщ"_s, "1", "390")));
    order.loyalty.promotions = {BarEnv::promotion(1, env.cover(u"gone"_s, 1))};
    OrderTestEnv::setOrder(order);
    ScreenHome home;
    // Keeps the check that showing the screen would otherwise start out of this test.
    home.setCheckConfigOnShow(false);
    home.resize(1024, 768);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    home.rebuild();
    WidgetPromoBar *bar = home.promotionBar();
    QVERIFY(bar->isVisible());
    // Either the client card or the anonymous one is in view, depending on the guest. The
    // rectangle of the visible one is kept, because the bar disappearing must not make it move or
    // grow.
    const QRect card = home.client()->isVisible() ? home.client()->geometry() : home.anonym()->geometry();
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(!bar->hasPages());
    // The guest card and the order keep their places.
    QCOMPARE(home.client()->isVisible() ? home.client()->geometry() : home.anonym()->geometry(), card);
    QVERIFY(home.order()->isVisible());
}

void TestWidgetPromoBar::cutOffCoverIsTriedAgainWithTheNextOrder()
{
    BarEnv env;
    const QString cut = env.cover(u"cut"_s, 1);
    const QList<Promotion> promotions{BarEnv::promotion(1, cut), BarEnv::promotion(2)};
    WidgetPromoBar bar;
    bar.setItems(promotions, {}, u"order-1"_s);
    showBar(bar);
    QTRY_COMPARE(bar.allItems().size(), 1);
    QCOMPARE(di<ServiceImages>().lastFailure(cut), ServiceImages::Failure::transient);
    // Not banned: left out of this order only.
    QVERIFY(di<ServiceAppContext>().failedImageUrls().isEmpty());
    QVERIFY(bar.transientFailures().contains(cut));
    // The request count is the baseline for both halves of the test: the same order must leave it
    // unchanged, and the next order must raise it by at least one.
    const qsizetype asked = env.server.requestCount();
    bar.setItems(promotions, {}, u"order-1"_s);
    QCOMPARE(bar.allItems().size(), 1);
    QCOMPARE(env.server.requestCount(), asked);
    // The next order asks again; this time the server answers.
    env.server.setHandler([](const HttpRequestRecord &) -> std::optional<HttpScriptedResponse> {
        // Whatever the path, the answer is now a picture. The cover's address stays the same, so a
        // different outcome can come only from asking again.
        return HttpScriptedResponse::withStatus(200, png(), "image/png");
    });
    // The changed order id is what lets the cover back in. Both pages are there immediately,
    // before the cover has arrived, and the second count below shows that they stay once it has.
    bar.setItems(promotions, {}, u"order-2"_s);
    QCOMPARE(bar.allItems().size(), 2);
    QVERIFY(env.server.waitForRequests(asked + 1));
    QTRY_VERIFY(!di<ServiceImages>().cached(cut).isNull());
    QCOMPARE(bar.allItems().size(), 2);
    QVERIFY(di<ServiceAppContext>().failedImageUrls().isEmpty());
}

void TestWidgetPromoBar::timerRunsOnlyOnScreen()
{
    BarEnv env;
    Order order;
    order.orderItems.append(OrderMake::position(OrderMake::product(u"Борщ"_s, "1", "390")));
    order.loyalty.promotions = BarEnv::promotions(2);
    order.loyalty.recommendations = BarEnv::dishes(3);
    AppContext context;
    context.orderOpened = true;
    context.currentIikoScreen = u"OrderEditScreen"_s;
    context.order = order;
    context.greetingPromoImages = {u"https://img.example.test/idle.jpg"_s};
    QImage idle(32, 18, QImage::Format_RGB32);
    idle.fill(Qt::darkRed);
    // The idle picture is stored under its address in advance, so changing to the idle layout
    // later does not depend on a download.
    di<ServiceImages>().insert(context.greetingPromoImages[0], idle);
    di<ServiceAppContext>().setContext(context);
    ScreenHome home;
    home.setCheckConfigOnShow(false);
    home.resize(1024, 768);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    WidgetPromoBar *bar = home.promotionBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->pager()->isAutoScrollActive());

    // The payment prompt over it.
    context.currentIikoScreen = u"OrderPayScreen"_s;
    // Each change of context is checked on the next line without waiting, so the screen must
    // follow it synchronously. Three dishes and two promotions make three pages, so a stopped
    // timer is due to the layout and not to a lack of pages.
    di<ServiceAppContext>().setContext(context);
    QCOMPARE(home.currentLayout(), ScreenHome::Layout::payment);
    QVERIFY(!bar->pager()->isAutoScrollActive());
    // Stopping the timer is not enough, because a tick may still arrive afterwards. Calling it by
    // hand shows that the pager itself refuses to slide while the bar is out of sight.
    bar->pager()->onAutoScrollTick();
    QVERIFY(!bar->pager()->isSliding());

    // Back to the order, then the idle pictures.
    context.currentIikoScreen = u"OrderEditScreen"_s;
    di<ServiceAppContext>().setContext(context);
    // The timer has to come back by itself on return to the order, with no new setItems() from the
    // test.
    QVERIFY(bar->pager()->isAutoScrollActive());
    context.orderOpened = false;
    di<ServiceAppContext>().setContext(context);
    QCOMPARE(home.currentLayout(), ScreenHome::Layout::idle);
    QVERIFY(!bar->isVisible());
    QVERIFY(!bar->pager()->isAutoScrollActive());
    bar->pager()->onAutoScrollTick();
    QVERIFY(!bar->pager()->isSliding());
}

// A tag of a megabyte, as a terminal once sent: cut when the message is
// read, and shown as one label elided to the page, elided when laid out
// rather than on every repaint.
void TestWidgetPromoBar::hugeTagIsBoundedAndElidedOnce_data()
{
    QTest::addColumn<QString>("preset");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
        QTest::newRow(qPrintable(preset)) << preset;
}

void TestWidgetPromoBar::hugeTagIsBoundedAndElidedOnce()
{
    QFETCH(QString, preset);
    BarEnv env;
    di<ServiceOrneloDesign>().setDesignConfigType(preset);
    const QString huge(1024 * 1024, u'Ж');
    const QJsonObject json{{u"name"_s, u"Акция"_s}, {u"tags"_s, QJsonArray{huge, u"хит"_s}}};
    const QJsonObject context{
        {u"order"_s, QJsonObject{{u"loyalty"_s, QJsonObject{{u"promotions"_s, QJsonArray{json}}}}}}};
    // The promotion is read from JSON because that is where the text is cut. One built directly,
    // as in the other tests, would keep the full length and skip the first of the two limits.
    const AppContext read = AppContext::fromJson(context);
    const Promotion promotion = read.order->loyalty.promotions.first();
    QCOMPARE(promotion.tags.size(), 2);
    // One character fewer than the limit is kept to make room for the ellipsis, so the result is
    // exactly kMaxShownTextLength long. The short tag after it arrives unchanged, so the limit
    // applies per tag.
    QCOMPARE(promotion.tags.first(), huge.left(kMaxShownTextLength - 1) + u'…');
    QCOMPARE(promotion.tags.last(), u"хит"_s);

    WidgetPromo promo;
    promo.resize(500, 500);
    promo.setPromotion(promotion, false);
    promo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&promo));
    const QList<QString> shown = promo.chipTexts();
    const QList<QRectF> chips = promo.chipRects();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.size(), chips.size());
    // The first label is as wide as the page allows and ends in an ellipsis.
    QVERIFY2(shown.first().endsWith(u'…'), qPrintable(shown.first().right(10)));
    // The text is shortened a second time here, to the width of the page. Fewer than a hundred
    // letters shows that the chip was elided to fit and does not just carry the text as it was
    // read.
    QVERIFY(shown.first().size() < 100);
    QVERIFY(shown.first().startsWith(u"ЖЖЖ"_s));
    QVERIFY(chips.first().right() <= promo.width());
}

void TestWidgetPromoBar::fittedNameKeepsItsLineLimit_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("name");
    const QString longName =
        u"Каждый третий десерт в подарок при заказе от двух тысяч рублей в будние дни с полудня до шести"_s;
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        QTest::addRow("%s short", qPrintable(preset)) << preset << u"Кофе"_s;
        QTest::addRow("%s long", qPrintable(preset)) << preset << longName;
        // Forty wide letters with no space offer no place to break between words, so this row
        // tests fitting where ordinary wrapping cannot help.
        QTest::addRow("%s one long word", qPrintable(preset)) << preset << QString(40, u'Ш');
    }
}

void TestWidgetPromoBar::fittedNameKeepsItsLineLimit()
{
    QFETCH(QString, preset);
    QFETCH(QString, name);
    BarEnv env;
    di<ServiceOrneloDesign>().setDesignConfigType(preset);
    WidgetPromo promo;
    promo.resize(500, 500);
    promo.setPromotion(Promotion{name, {u"хит"_s}, {}}, false);
    promo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&promo));
    WidgetPromoName *fitted = promo.nameWidget();
    QVERIFY(fitted->lineCount() >= 1);
    QVERIFY(fitted->lineCount() <= fitted->maxLines());
    QCOMPARE(fitted->maxLines(), preset == "modern"_L1 ? 2 : 3);
    QVERIFY(fitted->textHeight() <= fitted->height() + 1);
    QVERIFY(promo.rect().contains(fitted->geometry()));
    // textSwitch() picks the style of the preset now in force, so the preset must be set before
    // this line. A style without a size counts as 60.
    const double base = textSwitch(&DesignConfigBasic::styleBasic60, &DesignConfigClassic::styleTitle70,
                                   &DesignConfigModern::styleBasic60)
                            .fontSize.value_or(60);
    // The size may shrink to half the style's and no further, with two pixels of slack. A base of
    // 60 allows 28 to 60, and a base of 70 allows 33 to 70.
    QVERIFY(fitted->fontPixelSize() >= std::floor(base / 2) - 2);
    QVERIFY(fitted->fontPixelSize() <= base);
    // This applies to the four-letter name alone, which has no reason to shrink and must stay
    // within two pixels of the full size.
    if (name.size() <= 4)
        QVERIFY(fitted->fontPixelSize() >= base - 2);
}

void TestWidgetPromoBar::fontFitting_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("largestFitting");
    QTest::addColumn<double>("expected");
    QTest::newRow("fits whole") << 60.0 << 100.0 << 60.0;
    QTest::newRow("shrinks to the largest that fits") << 60.0 << 43.0 << 43.0;
    QTest::newRow("the half fits") << 60.0 << 30.0 << 30.0;
    // Half the size is the floor even where it does not fit: the predicate would accept 10 at
    // most, yet 30 comes back. The caller has to cope with a name that is still too large.
    QTest::newRow("nothing fits: the half") << 60.0 << 10.0 << 30.0;
    QTest::newRow("odd size") << 61.0 << 31.0 << 31.0;
}

void TestWidgetPromoBar::fontFitting()
{
    QFETCH(double, size);
    QFETCH(double, largestFitting);
    QFETCH(double, expected);
    int tries = 0;
    const double fitted = WidgetPromoName::fitFontSize(size, [&](double px) {
        ++tries;
        return px <= largestFitting;
    });
    QCOMPARE(fitted, expected);
    // The bound rules out going down one pixel at a time: from 60 to 43 that would take 18 tries.
    // Halving the range between 30 and 60 takes about five, and each try stands for laying out the
    // whole name.
    QVERIFY(tries <= 8);
}

void TestWidgetPromoBar::highlightStandsBehindItsOwnRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("ranges"); // start, end of each box in the plain text
    // The markup is not counted, so the plain text is "sale sale" and the marked word covers 5 to
    // 9. Searching for the run's letters would find the first word, at 0.
    QTest::newRow("same letters earlier") << u"sale @GENERAL@sale@GENERAL@"_s << QList<int>{5, 9};
    QTest::newRow("two runs of the same word")
        << u"@GENERAL@ab@GENERAL@ ab @SUCCESS@ab@SUCCESS@"_s << QList<int>{0, 2, 6, 8};
    // The tag is known and its markup removed, but its highlight is fully transparent in this
    // preset, so there is no box to report.
    QTest::newRow("transparent in basic") << u"x @DARK_2@y@DARK_2@"_s << QList<int>{};
    QTest::newRow("no markup") << u"sale"_s << QList<int>{};
}

void TestWidgetPromoBar::highlightStandsBehindItsOwnRun()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, ranges);
    BarEnv env;
    WidgetPromoName fitted;
    fitted.setPromotion(Promotion{name, {}, {}}, 3);
    fitted.resize(600, 400);
    // The layout gets the width without the overhang on either side, since boxes reach past the
    // letters there. Ranges and rectangles are read after this call because they depend on where
    // the lines fall.
    fitted.layoutFor(600 - 2 * WidgetPromoName::kOverhang, 400);
    QList<int> got;
    for (const auto &[from, to] : fitted.highlightRanges())
        got << from << to;
    QCOMPARE(got, ranges);
    const QList<QRectF> boxes = fitted.highlightRects();
    // Two numbers describe one box, so four expected numbers mean two rectangles. This holds
    // because the names are short enough for no run to break across lines.
    QCOMPARE(boxes.size(), ranges.size() / 2);
    // A box extends past its letters by the lead on both sides. Being wider than two leads means
    // that there are letters inside it and it is not just padding.
    for (const QRectF &box : boxes)
        QVERIFY(box.width() > 2 * WidgetPromoName::kHighlightLead);
    // Boxes of runs further along the line stand further right.
    for (qsizetype i = 1; i < boxes.size(); ++i)
        QVERIFY(boxes[i].left() > boxes[i - 1].right() - 2 * WidgetPromoName::kHighlightLead);
}

void TestWidgetPromoBar::nameDrawnAheadFollowsItsChanges_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<QSize>("thenSize");
    QTest::addColumn<bool>("looksAlike");
    const QString first = u"Кофе @GENERAL@в подарок@GENERAL@"_s;
    QTest::newRow("same name") << first << QSize(600, 400) << true;
    QTest::newRow("other name") << u"Скидка @SUCCESS@20 %@SUCCESS@ на десерты"_s << QSize(600, 400) << false;
    QTest::newRow("narrower box") << first << QSize(300, 400) << false;
}

void TestWidgetPromoBar::nameDrawnAheadFollowsItsChanges()
{
    QFETCH(QString, then);
    QFETCH(QSize, thenSize);
    QFETCH(bool, looksAlike);
    BarEnv env;
    // Both widgets go through the same three steps, so a difference between their pictures can
    // come only from what the reused one kept of its earlier state.
    const auto lay = [](WidgetPromoName &name, const QString &text, const QSize &size) {
        name.setPromotion(Promotion{text, {}, {}}, 3);
        name.resize(size);
        name.layoutFor(size.width() - 2 * WidgetPromoName::kOverhang, size.height());
    };
    // Drawn ahead for the first name, then changed: it shows what a name
    // made afresh in the end state shows.
    WidgetPromoName reused;
    lay(reused, u"Кофе @GENERAL@в подарок@GENERAL@"_s, QSize(600, 400));
    // Fills whatever is drawn in advance for the first name. Without this step there would be
    // nothing stale to show after the change, and the comparison would prove little.
    reused.prepare();
    const QImage before = reused.grab().toImage();
    lay(reused, then, thenSize);
    WidgetPromoName fresh;
    lay(fresh, then, thenSize);
    const QImage shown = reused.grab().toImage();
    QCOMPARE(shown, fresh.grab().toImage());
    // Guards the check above: the other name and the narrower box must really look different from
    // the first picture, or equality with the fresh widget could hold without any change having
    // taken place.
    QCOMPARE(shown == before, looksAlike);
}

void TestWidgetPromoBar::chipLabelKeepsItsHue_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QJsonObject>("design");
    // A light blue label on the brand's chip: too close to it in lightness.
    const QJsonObject large{{u"small"_s, QJsonObject{{u"size"_s, 48}, {u"font_family"_s, u"Pragmatica"_s}}}};
    // Both rows ask for the same light blue label by different keys: basic takes it from the
    // basic_1 colour, classic from banner_label_text_color. The large font gives strokes wide
    // enough to contain pixels of the pure label colour, not just blended edges.
    QTest::newRow("basic, on red") << u"basic"_s
                                   << QJsonObject{{u"color_styles"_s, QJsonObject{{u"general"_s, u"#FF1E1E"_s},
                                                                                  {u"basic_1"_s, u"#C0D8FF"_s}}},
                                                  {u"font_styles"_s, large}};
    QTest::newRow("classic, on gold") << u"classic"_s
                                      << QJsonObject{{u"banner_label_text_color"_s, u"#C0D8FF"_s},
                                                     {u"color_styles"_s, QJsonObject{{u"general"_s, u"#D1B155"_s}}},
                                                     {u"font_styles"_s, large}};
}

// A tag's label that does not read on its chip is made lighter or darker in
// its own hue, not swapped for black or white.
void TestWidgetPromoBar::chipLabelKeepsItsHue()
{
    QFETCH(QString, preset);
    QFETCH(QJsonObject, design);
    BarEnv env;
    useDesign(design);
    di<ServiceOrneloDesign>().setDesignConfigType(preset);
    WidgetPromo promo;
    promo.resize(500, 500);
    promo.setPromotion(Promotion{u"Акция"_s, {u"ЖИМ"_s}, {}}, false);
    promo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&promo));
    // Without an alpha channel, equal colours give equal pixel values, which the counting below
    // needs. The chip's rectangle is used directly as picture coordinates, so this relies on one
    // picture pixel per widget pixel.
    const QImage picture = promo.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(promo.chipRects().size(), 1);
    // Two pixels are taken off all round so that the blended edge of the chip is not mistaken for
    // its label.
    const QRect chip = promo.chipRects().first().toAlignedRect().adjusted(2, 2, -2, -2);
    // The chip's fill is what most of it shows; its label, the pixels that
    // stand furthest from that (the inside of the large letters' strokes).
    QHash<QRgb, int> counts;
    for (int y = chip.top(); y <= chip.bottom(); ++y)
        for (int x = chip.left(); x <= chip.right(); ++x)
            ++counts[picture.pixel(x, y)];
    // Dereferencing a QHash iterator gives the value, so max_element() compares the counts, and
    // key() then returns the colour counted most often.
    const QRgb fillRgb = std::max_element(counts.cbegin(), counts.cend()).key();
    const QColor fill = QColor::fromRgb(fillRgb);
    // Starting from the fill, at distance 0, lets any other colour take over. If the label were
    // invisible the ink would stay equal to the fill and fail the contrast check.
    QColor ink = fill;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (perceivedDistance(QColor::fromRgb(it.key()), fill) > perceivedDistance(ink, fill))
            ink = QColor::fromRgb(it.key());
    const QString shown = ink.name() + u" on "_s + fill.name();
    QVERIFY2(UtilsContrast::ratio(ink, fill) >= 3.0, qPrintable(shown));
    // Black and white have next to no chroma and would fail here. This comes before the hue check
    // because the hue of a grey is arbitrary and could match by chance.
    QVERIFY2(UtilsContrast::toOklch(ink).chroma > 0.03, qPrintable(shown));
    QVERIFY2(hueDistance(ink, QColor(0xC0D8FF)) < 6, qPrintable(shown));
}

void TestWidgetPromoBar::runKeepsItsHueOnItsHighlight_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<ColorTheme>("theme");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
        for (const ColorTheme theme : {ColorTheme::light, ColorTheme::dark})
            QTest::addRow("%s, %s", qPrintable(preset), theme == ColorTheme::dark ? "dark" : "light")
                << preset << theme;
}

// Every run reads on its highlight (the modern name is drawn in the very
// colour of its SECONDARY box), and where it had to change it kept the
// name's hue.
void TestWidgetPromoBar::runKeepsItsHueOnItsHighlight()
{
    QFETCH(QString, preset);
    QFETCH(ColorTheme, theme);
    BarEnv env;
    di<ServiceOrneloDesign>().setDesignConfigType(preset);
    di<ServiceOrneloDesign>().setDesignConfigColor(theme);
    QString name;
    // Each run's text is its own tag in lower case, so a failure message names the colour that
    // caused it. SECONDARY gives "@SECONDARY@secondary@SECONDARY@ ".
    for (const QString &tag : {u"SECONDARY"_s, u"GENERAL"_s, u"TERTIARY"_s, u"SUCCESS"_s, u"BASIC_1"_s, u"PLAIN_1"_s,
                               u"HINT"_s, u"DARK_1"_s})
        name += u"@%1@%2@%1@ "_s.arg(tag, tag.toLower());
    WidgetPromoName fitted;
    fitted.setPromotion(Promotion{name, {}, {}}, 3);
    const QColor base = fitted.textColor();
    // A name in grey, black or white has no hue to keep, so for it the contrast alone is checked.
    const bool chromatic = UtilsContrast::toOklch(base).chroma > 0.03;
    int changed = 0;
    for (const WidgetPromoName::Run &run : fitted.runs()) {
        // The spaces between the marked words and tags with a transparent highlight have no box to
        // read against.
        if (run.highlight.alpha() == 0)
            continue;
        const QString shown = run.text + u": "_s + run.color.name() + u" on "_s + run.highlight.name();
        QVERIFY2(UtilsContrast::ratio(run.color, run.highlight) >= 2.5, qPrintable(shown));
        // The hue is required only where black or white reaches the same contrast, that is, where
        // changing the lightness can make the run readable at all.
        const bool someLightnessReads = UtilsContrast::ratio(Qt::black, run.highlight) >= 2.5 ||
                                        UtilsContrast::ratio(Qt::white, run.highlight) >= 2.5;
        if (run.color != base && chromatic && someLightnessReads) {
            ++changed;
            // The limit is a little lower than the 0.03 asked of the base colour, since a colour
            // made much lighter or darker loses some of its chroma.
            QVERIFY2(UtilsContrast::toOklch(run.color).chroma > 0.02, qPrintable(shown));
            QVERIFY2(hueDistance(run.color, base) < 6, qPrintable(shown));
        }
    }
    // The modern name on its own secondary colour must have changed.
    if (preset == "modern"_L1)
        QVERIFY(changed > 0);
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWidgetPromoBar)
#include "test_widget_promo_bar.moc"
