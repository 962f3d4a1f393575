// The home screen on a real offscreen window: which layout a guest context
// gets, the column split, the settings toggle, rebuilding in place, and the
// connection sequence's failure alert with its retries (real HTTP on
// loopback as the terminals service).

#include "app/api/terminals_rest_client.h"
#include "app/app_translates.h"
#include "app/libs/ornelo_core/tools/tools_rich_text.h"
#include "app/models/auth_data.h"
#include "app/models/root_payload.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "app/ui/request_ui_widgets.h"
#include "configs/app_settings.h"
#include "support/http_receiver.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/rest/request_ui.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_storage.h"
#include "support/tools_window.h"
#include "support/utils/utils_async.h"
#include "views/home/screen_home.h"
#include "views/home/widget_anonym.h"
#include "views/home/widget_client.h"
#include "views/home/widget_idle.h"
#include "views/order/dialog_payment.h"
#include "views/order/order_test_env.h"
#include "views/order/widget_order.h"
#include "views/order/widget_order_item.h"
#include "views/order/widget_order_text.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/dialog_status.h"
#include "views/widgets/carousel_pager.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_network_image.h"

#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Carries the layout through the _data() tables: addColumn, the << operators and QFETCH move
// values by their meta-type. The macro has to stand at global scope, so it comes before the
// anonymous namespace.
Q_DECLARE_METATYPE(ScreenHome::Layout)

namespace {

// HomeEnv stores its picture under exactly this string. A context that spells the URL differently
// would not match the stored picture.
const QString kImage = u"https://img.example.test/idle/1.jpg"_s;

// Members are built top to bottom and destroyed in reverse, so `design` exists before the window
// and outlives it. The constructor body runs last, with both in place.
struct HomeEnv {
    OrderTestEnv design;
    ToolsWindow window;
    explicit HomeEnv(QSize size = {1024, 768}) : window(size)
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
        // The scale gets the same size as the window, so isWideScreen() and the column widths
        // follow from the size a test passes in. It must be set before open(), because the screen
        // is built against it.
        di<ServiceDisplayScale>().init(QSizeF(size), 1.0);
        // The pictures are there already: no network in these tests.
        QImage picture(64, 36, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        picture.fill(Qt::darkCyan);
        di<ServiceImages>().insert(kImage, picture);
    }
    // Hands the new screen to the window and returns a plain pointer for the test to look through.
    // Tests don't delete it.
    ScreenHome *open()
    {
        auto *screen = new ScreenHome;
        // Switched off before setHome() puts the screen on show, so that showing it doesn't start
        // the connection sequence. Tests that want the sequence call checkConfig() themselves,
        // once their retry delays and server answers are set.
        screen->setCheckConfigOnShow(false);
        window.root.setHome(screen);
        return screen;
    }
};

// Text that isn't valid JSON gives an empty object here rather than an error, so a damaged fixture
// shows up later, as a failed check in the test that uses it.
QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(u"link/"_s + name)).object();
}

} // namespace

// Qt Test runs the slots in the order they are declared here, and calls X_data() first to get the
// rows for X(). Each test builds its own HomeEnv or PairedHome on the stack, so no test reads a
// screen left by another.
class TestScreenHome : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layoutChoice_data();
    void layoutChoice();
    void split_data();
    void split();
    void doubleTapShowsSettingsForFiveSeconds();
    void secondDoubleTapHidesAtOnce();
    void rebuildsInPlace();
    void longTextsFromTheTerminalAreBounded_data();
    void longTextsFromTheTerminalAreBounded();
    void idleGivesWayWhenItsPicturesFail();
    void firstOrderAfterIdleHasTheRealSplit_data();
    void firstOrderAfterIdleHasTheRealSplit();
    void idleStartsOverEachTimeItComesBack();
    void doubleTapOnIdleLeadsToSettings();
    void unpairingClearsTheScreen();
    void failedConnectionRetriesByItself();
    void automaticRetryClosesTheAlert();
    void automaticRetriesLeaveTheScreenUncovered();
    void unpairedOpensConnectDialog();
};

// The rows fix an order of precedence. With no open order, a usable picture gives idle, even over
// a closed order. Otherwise the pay screen or an order with status Closed gives payment, and
// everything else is order. An absent orderOpened counts as not open, and a picture that failed
// counts as no picture.
void TestScreenHome::layoutChoice_data()
{
    QTest::addColumn<QByteArray>("context"); // empty: no context held
    QTest::addColumn<bool>("imageFailed");
    QTest::addColumn<ScreenHome::Layout>("layout");
    using L = ScreenHome::Layout;
    // A bare member without braces, so that each row can splice it into its own object.
    const QByteArray image = "\"greetingPromoImages\":[\"" + kImage.toUtf8() + "\"]";
    QTest::newRow("no context") << QByteArray() << false << L::order;
    QTest::newRow("closed with a picture") << "{\"orderOpened\":false," + image + "}" << false << L::idle;
    QTest::newRow("orderOpened absent, a picture") << "{" + image + "}" << false << L::idle;
    QTest::newRow("closed without pictures") << QByteArray("{\"orderOpened\":false}") << false << L::order;
    QTest::newRow("closed, the picture failed") << "{\"orderOpened\":false," + image + "}" << true << L::order;
    QTest::newRow("open order") << "{\"orderOpened\":true," + image + "}" << false << L::order;
    // Adding the empty QByteArray makes the whole expression a QByteArray. A plain literal would
    // be stored as a QString and would not match the column's type.
    QTest::newRow("pay screen over an open order")
        << "{\"orderOpened\":true,\"currentIikoScreen\":\"OrderPayScreen\"}" + QByteArray() << false << L::payment;
    QTest::newRow("order closed while open")
        << QByteArray("{\"orderOpened\":true,\"order\":{\"status\":\"Closed\"}}") << false << L::payment;
    QTest::newRow("idle wins over a closed order")
        << "{\"orderOpened\":false,\"order\":{\"status\":\"Closed\"}," + image + "}" << false << L::idle;
}

// Checks the choice twice: on the live screen, and through the static layoutFor() with the same
// payload and pictures. The two have to agree, so a change to the rule can't pass while the screen
// does something else.
void TestScreenHome::layoutChoice()
{
    QFETCH(QByteArray, context);
    QFETCH(bool, imageFailed);
    QFETCH(ScreenHome::Layout, layout);
    HomeEnv env;
    // The failure has to be recorded before the context arrives, because the layout is compared
    // straight after setContext(), without waiting.
    if (imageFailed)
        di<ServiceAppContext>().addFailedImageUrl(kImage);
    ScreenHome *screen = env.open();
    if (!context.isEmpty())
        di<ServiceAppContext>().setContext(AppContext::fromJson(QJsonDocument::fromJson(context).object()));
    // A plain QCOMPARE, not QTRY_COMPARE: the layout must already have changed when setContext()
    // returns.
    QCOMPARE(screen->currentLayout(), layout);
    QCOMPARE(ScreenHome::layoutFor(di<ServiceAppContext>().payload(), di<ServiceAppContext>().getGreetingPromoImages()),
             layout);
    // What is actually on show.
    QCOMPARE(screen->idle()->isVisible(), layout == ScreenHome::Layout::idle);
    // Payment lies over the order layout instead of replacing it, so the order widget is expected
    // to be visible in both cases.
    if (layout != ScreenHome::Layout::idle) {
        QVERIFY(screen->order()->isVisible());
        QCOMPARE(screen->payment()->isVisible(), layout == ScreenHome::Layout::payment);
        // These figures are HomeEnv's default size. A different default means a different log line
        // here.
        QVERIFY(env.design.env.logText().contains(u"ScreenParams isWideScreen[true] width[1024] height[768]"_s));
    }
    if (context.isEmpty()) {
        // No context yet: nothing on the guest panel.
        QVERIFY(!screen->anonym()->isVisible());
        QVERIFY(!screen->client()->isVisible());
    }
}

// The wide rows keep the ratio 540 to 1024: for 1920 that is 1920 * 540 / 1024 = 1012.5, expected
// as 1013. The square windows are not wide and split in half: 1080 gives 540 and 768 gives 384.
void TestScreenHome::split_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("wide");
    QTest::newRow("1024x768") << QSize(1024, 768) << 540 << true;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1013 << true;
    QTest::newRow("1080x1080") << QSize(1080, 1080) << 540 << false;
    QTest::newRow("768x768") << QSize(768, 768) << 384 << false;
}

void TestScreenHome::split()
{
    QFETCH(QSize, size);
    QFETCH(int, left);
    QFETCH(bool, wide);
    HomeEnv env(size);
    ScreenHome *screen = env.open();
    QCOMPARE(di<ServiceDisplayScale>().isWideScreen(), wide);
    // The width settles only once the event loop has run the layout, hence the retrying compare.
    // After that the order column must take exactly the rest, 1024 - 540 = 484 in the first row,
    // with no gap between the columns.
    QTRY_COMPARE(screen->leftColumn()->width(), left);
    QCOMPARE(screen->order()->width(), size.width() - left);
}

void TestScreenHome::doubleTapShowsSettingsForFiveSeconds()
{
    HomeEnv env;
    ScreenHome *screen = env.open();
    QVERIFY(!screen->order()->settingsIcon()->isVisible());
    // Sent to the list's viewport, the widget a finger would really hit over an order. The screen
    // has to notice the gesture although a child receives it.
    QTest::mouseDClick(screen->order()->list()->viewport(), Qt::LeftButton);
    QVERIFY(screen->isSettingsVisible());
    QVERIFY(screen->order()->settingsIcon()->isVisible());
    QVERIFY(screen->isSettingsTimerActive());
    // A new context keeps the icon while its time runs.
    di<ServiceAppContext>().setContext(
        AppContext::fromJson(QJsonDocument::fromJson("{\"orderOpened\":true}").object()));
    QVERIFY(screen->order()->settingsIcon()->isVisible());
    // The default wait of the QTRY macros is five seconds, the same as the icon's own time, so it
    // could give up just too early. 7000 ms leaves two seconds to spare.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->order()->settingsIcon()->isVisible(), 7000);
    QVERIFY(!screen->isSettingsVisible());
    QVERIFY(!screen->isSettingsTimerActive());
}

// Here the taps go to the screen widget itself, not to a child as in the test above. Both must
// come within the icon's five seconds, or the second would show it again instead of hiding it.
void TestScreenHome::secondDoubleTapHidesAtOnce()
{
    HomeEnv env;
    ScreenHome *screen = env.open();
    QTest::mouseDClick(screen, Qt::LeftButton);
    QVERIFY(screen->order()->settingsIcon()->isVisible());
    QTest::mouseDClick(screen, Qt::LeftButton);
    QVERIFY(!screen->order()->settingsIcon()->isVisible());
    // The timer has to stop along with the icon. Left running, it could cut short the next time
    // the icon is shown.
    QVERIFY(!screen->isSettingsTimerActive());
}

// Contexts arrive for as long as the display runs, so the screen must update its widgets rather
// than create new ones. The test compares the three pointers and the total number of child objects
// before and after 50 contexts.
void TestScreenHome::rebuildsInPlace()
{
    HomeEnv env;
    ScreenHome *screen = env.open();
    di<ServiceAppContext>().setContext(
        AppContext::fromJson(QJsonDocument::fromJson("{\"orderOpened\":true}").object()));
    WidgetOrder *order = screen->order();
    WidgetClient *client = screen->client();
    DialogPayment *payment = screen->payment();
    // Counted after a first context and compared after the same context is set again at the end,
    // so that both counts describe the same content.
    const qsizetype children = screen->findChildren<QObject *>().size();
    for (int i = 0; i < 50; ++i) {
        // The order alternates every 2 rounds, the client comes every 3 and the pay screen every
        // 5. These periods share no factor, so every combination turns up within 30 rounds: round
        // 0 has a client and the pay screen with order 0, round 15 has the same with order 1.
        Order next = OrderMake::longOrder(i % 2);
        if (i % 3 == 0)
            next.client = Client{u"Анна"_s, {}, {}, {}, {}};
        AppContext context;
        context.orderOpened = true;
        context.currentIikoScreen = i % 5 == 0 ? u"OrderPayScreen"_s : u"OrderEditScreen"_s;
        context.order = next;
        di<ServiceAppContext>().setContext(context);
    }
    di<ServiceAppContext>().setContext(
        AppContext::fromJson(QJsonDocument::fromJson("{\"orderOpened\":true}").object()));
    // Objects released with deleteLater() stay among the children until this event is delivered.
    // Without the flush they would be counted and look like a leak.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(screen->order(), order);
    QCOMPARE(screen->client(), client);
    QCOMPARE(screen->payment(), payment);
    QCOMPARE(screen->findChildren<QObject *>().size(), children);
}

void TestScreenHome::longTextsFromTheTerminalAreBounded_data()
{
    // "X" stands for one text of 200,000 characters without a space.
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<ScreenHome::Layout>("layout");
    using L = ScreenHome::Layout;
    // The fragments are joined into the rows below. The test replaces every capital X in the
    // finished JSON, so no key, value or URL in it may contain that letter for another reason.
    const QByteArray items = R"("orderItems":[{"primary":{"name":"X","quantity":1,"price":100,)"
                             R"("modifiers":[{"name":"X","quantity":1,"price":5}]}}])";
    // "X 100 X" becomes a text of 400,005 characters that does have spaces, so cutting is also
    // tried where a line could break.
    const QByteArray loyalty = R"("loyalty":{"loyaltyEnabled":true,"clientGreetingMessage":"X",)"
                               R"("anonymousGreetingText":"X","anonymousLoyaltyText":"X 100 X",)"
                               R"("promotions":[{"name":"X"}],"recommendations":[{"name":"X","weightType":"X"}]})";
    // The heaviest row: twelve X's, so about 2.4 million characters of text in a single context.
    QTest::newRow("a guest's card") << R"({"orderOpened":true,"greetingText":"X","order":{)" + items + "," + loyalty +
                                           R"(,"client":{"name":"X","surname":"X"}}})"
                                    << L::order;
    QTest::newRow("an anonymous guest") << R"({"orderOpened":true,"order":{)" + items + "," + loyalty + "}}"
                                        << L::order;
    QTest::newRow("the idle greeting") << R"({"orderOpened":false,"greetingText":"X","greetingPromoImages":[")" +
                                              kImage.toUtf8() + R"("]})"
                                       << L::idle;
    QTest::newRow("the payment prompt") << R"({"orderOpened":true,"currentIikoScreen":"OrderPayScreen",)"
                                           R"("order":{"status":"Closed",)" +
                                               loyalty + "}}"
                                        << L::payment;
}

// One unbroken text of 200,000 characters took the UI 20 s to lay out.
// Figures for the time a context takes are in bench_home.
void TestScreenHome::longTextsFromTheTerminalAreBounded()
{
    QFETCH(QByteArray, context);
    QFETCH(ScreenHome::Layout, layout);
    HomeEnv env;
    ScreenHome *screen = env.open();
    // The filler holds no X itself, so the replaced text can't be mistaken for a placeholder.
    const QByteArray longText(200'000, 'W');
    context.replace("X", longText);
    const AppContext parsed = AppContext::fromJson(QJsonDocument::fromJson(context).object());

    // Every text the guest may read is cut, with an "…" at the end.
    QList<QString> shown;
    // Greeting, order and client are optional, and each row fills in a different selection, so
    // each one is tested before it is read.
    if (parsed.greetingText)
        shown << *parsed.greetingText;
    if (parsed.order) {
        const Loyalty &l = parsed.order->loyalty;
        shown << l.clientGreetingMessage << l.anonymousGreetingText << l.anonymousLoyaltyText;
        // A promotion's name is read whole, for its markup; what it shows
        // is cut.
        for (const Promotion &p : l.promotions) {
            QString runs;
            for (const TextItem &item : p.getNameTextItems(3))
                runs += item.text;
            shown << runs;
        }
        for (const Recommendation &r : l.recommendations)
            shown << r.name << r.weightType;
        for (const OrderItem &item : parsed.order->orderItems) {
            shown << item.primary.name;
            for (const ModifierItem &m : item.primary.modifiers)
                shown << m.name;
        }
        if (parsed.order->client)
            shown << parsed.order->client->name << parsed.order->client->surname;
    }
    // std::as_const keeps the range loop from detaching the Qt list and copying it.
    for (const QString &text : std::as_const(shown)) {
        if (text.isEmpty())
            continue;
        // The size must match the limit exactly, with the ellipsis counted in it: the kept part of
        // the text is one character shorter than kMaxShownTextLength.
        QCOMPARE(text.size(), kMaxShownTextLength);
        QVERIFY(text.endsWith(u'…'));
    }

    // The real screen takes it, lays it out and paints it, and returns.
    di<ServiceAppContext>().setContext(parsed);
    QCOMPARE(screen->currentLayout(), layout);
    // grab() renders the window at once instead of waiting for a paint event, so the cost of
    // layout and painting falls inside this test.
    QVERIFY(!env.window.root.grab().isNull());
    for (const QLabel *label : screen->findChildren<QLabel *>()) {
        // Rich-text labels wrap the text in markup; the text itself is cut.
        QVERIFY2(label->text().size() < 4 * kMaxShownTextLength, qPrintable(label->objectName()));
    }
}

// The way back from a failed picture: the idle widget can't show it, the URL is put on the failed
// list, and the layout is chosen again although no new context has come. The row "closed, the
// picture failed" in layoutChoice_data() covers the same rule with the failure known beforehand.
void TestScreenHome::idleGivesWayWhenItsPicturesFail()
{
    HomeEnv env;
    ScreenHome *screen = env.open();
    AppContext context;
    context.orderOpened = false;
    const QString broken = u"file:///etc/passwd"_s;
    context.greetingPromoImages = {broken};
    di<ServiceAppContext>().setContext(context);
    // The link is refused, recorded once and the order layout takes over
    // instead of a blank screen.
    QTRY_COMPARE(screen->currentLayout(), ScreenHome::Layout::order);
    // Comparing the whole list also catches the same URL being added twice.
    QCOMPARE(di<ServiceAppContext>().failedImageUrls(), QStringList{broken});
    QVERIFY(env.design.env.logText().contains(u"Failed show file:///etc/passwd"_s));
}

// The same figures as in split_data(). If the split changes, both tables have to change.
void TestScreenHome::firstOrderAfterIdleHasTheRealSplit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("left");
    QTest::newRow("1024x768") << QSize(1024, 768) << 540;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1013;
    QTest::newRow("1080x1080") << QSize(1080, 1080) << 540;
}

void TestScreenHome::firstOrderAfterIdleHasTheRealSplit()
{
    QFETCH(QSize, size);
    QFETCH(int, left);
    HomeEnv env(size);
    // Launched into the idle pictures: the order layout waits hidden.
    AppContext idle;
    idle.orderOpened = false;
    idle.greetingPromoImages = {kImage};
    di<ServiceAppContext>().setContext(idle);
    ScreenHome *screen = env.open();
    QCOMPARE(screen->currentLayout(), ScreenHome::Layout::idle);
    // Waits until the window has been laid out with idle in front. The order layout has then had
    // its chance to pick up a wrong width while hidden, which is the case under test.
    QTRY_COMPARE(screen->idle()->width(), size.width());

    // The first order is laid out for the window, from its first context on;
    // no later context comes to put it right.
    OrderTestEnv::setOrder(OrderMake::longOrder(0));
    // The minimum width is set directly when the order arrives, so it is checked without waiting.
    // The real width follows once the layout has run.
    QCOMPARE(screen->leftColumn()->minimumWidth(), left);
    QTRY_COMPARE(screen->leftColumn()->width(), left);
    QCOMPARE(screen->order()->width(), size.width() - left);

    // The payment prompt over it covers the whole window as well.
    AppContext paying = *di<ServiceAppContext>().payload();
    paying.currentIikoScreen = u"OrderPayScreen"_s;
    di<ServiceAppContext>().setContext(paying);
    // The geometry is compared, not just the size, so a payment widget shifted to one side would
    // fail too.
    QTRY_COMPARE(screen->payment()->geometry(), QRect(QPoint(0, 0), size));
}

void TestScreenHome::idleStartsOverEachTimeItComesBack()
{
    HomeEnv env;
    QStringList images;
    for (int i = 0; i < 3; ++i) {
        const QString url = u"https://img.example.test/idle/turn-%1.jpg"_s.arg(i);
        QImage picture(64, 36, QImage::Format_RGB32);
        // Hues 0, 100 and 200 make the three pictures differ in content as well as in URL.
        picture.fill(QColor::fromHsv(i * 100, 200, 200));
        di<ServiceImages>().insert(url, picture);
        images << url;
    }
    AppContext idle;
    idle.orderOpened = false;
    idle.greetingPromoImages = images;
    di<ServiceAppContext>().setContext(idle);
    ScreenHome *screen = env.open();
    WidgetIdle *carousel = screen->idle();
    QTRY_VERIFY(carousel->pager()->isAutoScrollActive());
    // Looked up once and kept: the test expects this same widget to be given a new URL at each
    // turn of the carousel.
    auto *page = carousel->findChild<WidgetNetworkImage *>(u"WidgetIdle_page0"_s);
    for (int turn = 0; turn < 2; ++turn) {
        // Calling the tick directly saves waiting out the full period. The slide must end before
        // the next tick, so that two ticks make two whole turns: picture 0 to 1, then 1 to 2.
        carousel->pager()->onAutoScrollTick();
        QTRY_VERIFY(!carousel->pager()->isSliding());
    }
    QCOMPARE(page->url(), images[2]);

    // An order comes and goes, twice, the second time without a picture
    // changing in between: each time the carousel starts over at the first
    // picture, with the whole wait before its first turn.
    for (int round = 0; round < 2; ++round) {
        OrderTestEnv::setOrder(OrderMake::longOrder(round));
        QCOMPARE(screen->currentLayout(), ScreenHome::Layout::order);
        di<ServiceAppContext>().setContext(idle);
        QCOMPARE(screen->currentLayout(), ScreenHome::Layout::idle);
        QTRY_VERIFY(carousel->isVisible());
        QVERIFY(!carousel->pager()->isSliding());
        QCOMPARE(carousel->pager()->page(), 0.0);
        QCOMPARE(page->url(), images[0]);
        QCOMPARE(carousel->pager()->indicatorIndex(), 0);
        QVERIFY(carousel->pager()->isAutoScrollActive());
        // The margin of one second allows for time spent since the restart. A timer that had kept
        // its old countdown through the order would normally show less.
        QVERIFY(carousel->pager()->autoScrollTimer()->remainingTime() > CarouselPager::kPeriodMs - 1000);
        carousel->pager()->onAutoScrollTick();
        QTRY_VERIFY(!carousel->pager()->isSliding());
        QCOMPARE(page->url(), images[1]);
    }
    carousel->pager()->jumpTo(0);

    // A swipe to the right on the first picture leaves it there.
    const QPoint middle(carousel->width() / 2, carousel->height() / 2);
    // The drag goes in two steps, so that it arrives as movement and not as one jump. On the 1024
    // wide window the pointer goes from x 512 to 640 and then to 768.
    QTest::mousePress(carousel, Qt::LeftButton, {}, middle);
    QTest::mouseMove(carousel, middle + QPoint(carousel->width() / 8, 0));
    QTest::mouseMove(carousel, middle + QPoint(carousel->width() / 4, 0));
    QTest::mouseRelease(carousel, Qt::LeftButton, {}, middle + QPoint(carousel->width() / 4, 0));
    QTRY_VERIFY(!carousel->pager()->isSliding());
    QCOMPARE(page->url(), images[0]);
    QCOMPARE(carousel->pager()->indicatorIndex(), 0);
}

void TestScreenHome::doubleTapOnIdleLeadsToSettings()
{
    HomeEnv env;
    AppContext idle;
    idle.orderOpened = false;
    idle.greetingPromoImages = {kImage};
    di<ServiceAppContext>().setContext(idle);
    ScreenHome *screen = env.open();
    QTRY_VERIFY(screen->idle()->isVisible());
    QWidget *settings = screen->idle()->settingsButton();
    QVERIFY(!settings->isVisible());

    // The same gesture as over an order: a double tap anywhere, here on the
    // picture, as the window delivers it.
    const QPoint centre = screen->idle()->mapTo(&env.window.root, screen->idle()->rect().center());
    // Aimed at the window handle, so Qt itself decides which widget gets the event. Sent to a
    // widget directly, the tap would still arrive if something lay over the picture.
    QTest::mouseDClick(env.window.root.windowHandle(), Qt::LeftButton, {}, centre);
    QTRY_VERIFY(settings->isVisible());
    QVERIFY(screen->isSettingsTimerActive());
    // On screen, in the top corner, over the picture.
    const QRect shown(settings->mapTo(screen, QPoint(0, 0)), settings->size());
    QVERIFY(screen->rect().contains(shown));
    QVERIFY(shown.center().x() > screen->width() / 2);
    QVERIFY(shown.center().y() < screen->height() / 2);

    // Its tap opens the staff dialogs: the PIN first (the terminal sent none,
    // so the installation's default), then, unpaired, the pairing.
    AppSettings::instance().set(u"defaultSettingsPin"_s, u"7391"_s);
    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    // Storage is loaded from here to the end before the tap, because the dialogs behind it work
    // with the services registered above.
    QCoro::waitFor(di<ToolsStorage>().init());
    env.window.tapOn(screen->idle()->findChild<WidgetAppIcon *>(u"WidgetIdle_settingsIcon"_s));
    QTRY_COMPARE(env.window.navigator().depth(), 1);
    QCOMPARE(env.window.navigator().top()->name(), u"settings_pin"_s);
    auto *pin = env.window.navigator().top()->content()->findChild<DialogSettingsPin *>();
    QVERIFY(pin);
    QTest::keyClicks(pin->input(), u"7391"_s);
    env.window.tapOn(pin->button());
    QTRY_COMPARE(env.window.navigator().top()->name(), u"connect"_s);

    // A second double tap hides the icon again, as over an order. The PIN
    // took a while, so the icon's own 5 s may run out under the taps: let
    // them run out first, then show it afresh and hide it by hand.
    env.window.navigator().clearBackStack();
    QTRY_COMPARE(env.window.navigator().depth(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!settings->isVisible(), 10000);
    QTest::mouseDClick(env.window.root.windowHandle(), Qt::LeftButton, {}, centre);
    QTRY_VERIFY(settings->isVisible());
    QTest::mouseDClick(env.window.root.windowHandle(), Qt::LeftButton, {}, centre);
    QTRY_VERIFY(!settings->isVisible());
    QVERIFY(!screen->isSettingsTimerActive());
}

namespace {

// A paired display with a token whose terminals service is `server`.
struct PairedHome {
    // Built before the server and destroyed after it. Its constructor has already set up the
    // locator and the window when the body below adds the connection services.
    HomeEnv home;
    HttpReceiver server;
    PairedHome()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        locator.registerLazySingleton<ServiceAuth>([] { return std::make_shared<ServiceAuth>(); });
        locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
        locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
        locator.registerLazySingleton<ServiceDevice>([] { return std::make_shared<ServiceDevice>(); });
        locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
        // Captured by value in the factory below, which may run after this constructor has
        // returned and its locals are gone.
        const QString base = server.url().toString();
        locator.registerLazySingleton<TerminalsRestClient>(
            [base] { return std::make_shared<TerminalsRestClient>(base); });
        // Storage comes first, then the services, then the pairing data. Setting auth data and
        // payload last makes sure that the fixtures are what the services hold when the test
        // starts.
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceTerminals>().init();
        di<ServiceDevice>().init();
        di<ServiceAuth>().setAuthData(AuthData::fromJson(fixtureObject(u"auth_data.json"_s)));
        di<ServicePayloads>().setData(RootPayload::fromJson(fixtureObject(u"root_payload.json"_s)));
        CrashReporter::start(QString());
    }
    // Matches the end of the path, so callers needn't know what stands before "/connect" or
    // "/tasks".
    qsizetype requests(const QString &suffix) const
    {
        qsizetype n = 0;
        for (const HttpRequestRecord &r : server.requests())
            n += r.path.endsWith(suffix) ? 1 : 0;
        return n;
    }
    // Counts routes with an alert in them, not alerts: two in one route still count as one. A
    // route without content is passed over.
    int alerts() const
    {
        int n = 0;
        for (ToolsNavigatorRoute *route : di<ToolsNavigator>().routes())
            n += route->content() && route->content()->findChild<WidgetAlert *>() ? 1 : 0;
        return n;
    }
};

} // namespace

void TestScreenHome::failedConnectionRetriesByItself()
{
    PairedHome d;
    // The default answer goes out for any path, so every attempt to connect fails.
    d.server.setDefaultResponse(HttpScriptedResponse::withStatus(500, "{\"message\":\"down\"}"));
    ScreenHome *screen = d.home.open();
    screen->setAutoRetryDelays(50ms, 200ms);
    // Starts the coroutine and returns at once. The QTRY checks below run the event loop in which
    // it makes progress, so a blocking wait has no place here.
    runDetached(screen->checkConfig());

    QTRY_COMPARE(d.alerts(), 1);
    auto *alert = d.home.window.navigator().top()->content()->findChild<WidgetAlert *>();
    QCOMPARE(alert->title(), AppTranslatesText::toString(AppTranslates::errorUnknown));
    QCOMPARE(alert->options().buttonText.value_or(QString()), AppTranslatesText::toString(AppTranslates::alertRepeat));
    QVERIFY(alert->options().isError);
    QVERIFY(d.home.design.env.logText().contains(u"Failed connect to terminals"_s));
    // Subscribing never follows a failed connection.
    QCOMPARE(d.requests(u"/tasks"_s), 0);

    // Nobody taps: the sequence comes back by itself, under the same alert,
    // waiting longer each time up to the cap.
    QTRY_VERIFY_WITH_TIMEOUT(d.requests(u"/connect"_s) >= 4, 5000);
    // Still one alert after four or more attempts: a retry must reuse the alert on show and not
    // stack another on top.
    QCOMPARE(d.alerts(), 1);
    // The wait starts at 50 ms and has reached the cap of 200 ms by now, where it stays.
    QCOMPARE(screen->nextAutoRetryDelay(), 200ms);
    QVERIFY(screen->isAutoRetryScheduled() || d.requests(u"/connect"_s) >= 4);
}

void TestScreenHome::automaticRetryClosesTheAlert()
{
    // This test completes a real connection and so needs a running broker. Without one it is
    // skipped, not failed.
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PairedHome d;
    QJsonObject answer = fixtureObject(u"connect_response.json"_s);
    const RabbitMQConfig broker = RabbitNode::config();
    // Inserting under an existing key replaces its value, so the broker settings in the fixture
    // give way to those of the running node.
    answer.insert(u"rabbit_mq_config"_s, QJsonObject{{u"user"_s, broker.user},
                                                     {u"password"_s, broker.password},
                                                     {u"vhost"_s, broker.vhost},
                                                     {u"host"_s, broker.host},
                                                     {u"port"_s, broker.port}});
    QJsonObject task = fixtureObject(u"task_response.json"_s);
    task.insert(u"status"_s, 3);
    int connects = 0;
    d.server.setHandler([&](const HttpRequestRecord &request) -> std::optional<HttpScriptedResponse> {
        // The counter is raised before the compare: the first connect sees 1 and gets status 500,
        // the second sees 2 and gets the real answer. Any other path gets the task.
        if (request.path.endsWith(u"/connect"_s))
            return ++connects == 1 ? HttpScriptedResponse::withStatus(500, "{}")
                                   : HttpScriptedResponse::json(200, QJsonDocument(answer));
        return HttpScriptedResponse::json(200, QJsonDocument(task));
    });
    ScreenHome *screen = d.home.open();
    screen->setAutoRetryDelays(50ms, 200ms);
    // The spy has to exist before the sequence starts, since it records just the signals sent
    // after its creation.
    QSignalSpy connected(screen, &ScreenHome::connected);
    runDetached(screen->checkConfig());
    QTRY_COMPARE(d.alerts(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 20000);
    QTRY_COMPARE(d.alerts(), 0);
    QVERIFY(!screen->isAutoRetryScheduled());
    // One task request for two connects: the failed attempt must not have gone on to subscribe.
    QCOMPARE(d.requests(u"/tasks"_s), 1);
}

void TestScreenHome::automaticRetriesLeaveTheScreenUncovered()
{
    PairedHome d;
    // The request framework raises the busy overlay of the window.
    RequestUi::install(std::make_shared<RequestUiWidgets>());
    // Whether the busy overlay covered the screen while each connect was out.
    QList<bool> covered;
    d.server.setHandler([&](const HttpRequestRecord &request) -> std::optional<HttpScriptedResponse> {
        // Read as the request reaches the server, while the client is still waiting for its
        // answer. One entry is added per connect, in order.
        if (request.path.endsWith(u"/connect"_s))
            covered << d.home.window.progress().isShown();
        HttpScriptedResponse slow = HttpScriptedResponse::withStatus(500, "{\"message\":\"down\"}");
        slow.delayMs = 200;
        return slow;
    });
    ScreenHome *screen = d.home.open();
    // Longer than the overlay stays after a request: each retry starts
    // with the screen as the guest sees it.
    screen->setAutoRetryDelays(300ms, 300ms);
    // The run at start-up shows that the display is connecting.
    runDetached(screen->checkConfig());
    QTRY_COMPARE(d.alerts(), 1);
    QCOMPARE(covered, QList<bool>{true});

    // The retries nobody asked for leave the guest's screen as it is.
    QTRY_VERIFY_WITH_TIMEOUT(covered.size() >= 4, 10000);
    // Everything after the first entry must be false. The expected list is built to the same
    // length, since more retries than four may have come in by now.
    QCOMPARE(covered.mid(1), QList<bool>(covered.size() - 1, false));
    QVERIFY(!d.home.window.progress().isShown());

    // Staff pressing the alert's button wait for it, and see it.
    auto *alert = d.home.window.navigator().top()->content()->findChild<WidgetAlert *>();
    // Waits for the pause between two attempts, so that no retry is under way and the tap can
    // start its own request.
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAutoRetryScheduled(), 5000);
    // The number of entries so far is also the index of the next one, which belongs to the request
    // the button starts.
    const qsizetype before = covered.size();
    d.home.window.tapOn(alert->findChild<QWidget *>(u"WidgetAlert_button"_s));
    QTRY_VERIFY(covered.size() > before);
    QCOMPARE(covered.at(before), true);
}

void TestScreenHome::unpairingClearsTheScreen()
{
    PairedHome d;
    ScreenHome *screen = d.home.open();
    Order order = OrderMake::longOrder(0);
    order.client = Client{u"Анна Петровна"_s, {}, {}, {}, {}};
    OrderTestEnv::setOrder(order);
    // Rows may stay in the list while hidden, so their number says nothing about what the guest
    // sees. isVisibleTo() tells whether a row would show if the screen did, whatever the state of
    // the window around it.
    const auto shownRows = [screen] {
        int n = 0;
        for (const WidgetOrderItem *row : screen->order()->rows())
            n += row->isVisibleTo(screen) ? 1 : 0;
        return n;
    };
    QTRY_VERIFY(screen->client()->isVisible());
    QTRY_VERIFY(shownRows() > 0);
    // Kept for comparison, so that the check at the end doesn't depend on the wording or language
    // of the title.
    const QString titleWithOrder = screen->order()->title()->text();
    // Puts the link into a listening state first, so that finding it unpaired later proves that
    // unpairing changed it.
    di<ServiceRabbit>().simulateListening(true);

    // Walks the staff's path: the button of the status dialog opens a confirmation, and the button
    // of that one unpairs and leads to the connect dialog.
    DialogStatus::show();
    QTRY_COMPARE(d.home.window.navigator().top()->name(), u"status"_s);
    auto *status = d.home.window.navigator().top()->content()->findChild<WidgetAlert *>();
    d.home.window.tapOn(status->findChild<QWidget *>(u"WidgetAlert_button"_s));
    // While one dialog closes and the next opens there may be no route on top. The null check lets
    // the macro go on polling instead of reading a name through a null pointer.
    QTRY_COMPARE(d.home.window.navigator().top() ? d.home.window.navigator().top()->name() : QString(), u"alert"_s);
    auto *confirm = d.home.window.navigator().top()->content()->findChild<WidgetAlert *>();
    d.home.window.tapOn(confirm->findChild<QWidget *>(u"WidgetAlert_button"_s));
    QTRY_COMPARE(d.home.window.navigator().top() ? d.home.window.navigator().top()->name() : QString(), u"connect"_s);
    QVERIFY(!di<ServicePayloads>().getData());
    QCOMPARE(di<ServiceRabbit>().linkState(), ServiceRabbit::LinkState::unpaired);

    // Behind the connect dialog nothing of the last guest is left.
    QVERIFY(!screen->client()->isVisible());
    QVERIFY(!screen->anonym()->isVisible());
    // The rows may still exist, but none may be visible.
    QCOMPARE(shownRows(), 0);
    QVERIFY(screen->order()->title()->text() != titleWithOrder);
    QVERIFY(!screen->payment()->isVisible());
    QCOMPARE(screen->currentLayout(), ScreenHome::Layout::order);
}

void TestScreenHome::unpairedOpensConnectDialog()
{
    PairedHome d;
    // PairedHome has just stored both, so they are taken out again before the screen is opened.
    di<ServicePayloads>().setData(std::nullopt);
    di<ServiceAuth>().setAuthData(std::nullopt);
    ScreenHome *screen = d.home.open();
    runDetached(screen->checkConfig());
    QTRY_VERIFY(d.home.window.navigator().depth() == 1);
    QCOMPARE(d.home.window.navigator().top()->name(), u"connect"_s);
    // No token asked for, nothing sent.
    QCOMPARE(d.server.requestCount(), 0);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this .cpp; without it the class would have no
// meta-object and the program would not link.
QTEST_MAIN(TestScreenHome)
#include "test_screen_home.moc"
