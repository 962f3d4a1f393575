// The link-loss state on a real offscreen home screen, with the listener's
// clock moved by hand: it shows only after the grace period and only over an
// order or the payment prompt, a link back within the grace period leaves
// nothing, and once shown only a context applied after the link is back
// removes it. Also the staff's view of the link and the grace setting.

#include "app/app_translates.h"
#include "app/models/root_payload.h"
#include "app/services/link_watch.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "configs/app_settings.h"
#include "support/tools/tools_storage.h"
#include "support/tools_window.h"
#include "views/home/screen_home.h"
#include "views/home/widget_link_loss.h"
#include "views/order/dialog_payment.h"
#include "views/order/order_test_env.h"
#include "views/order/widget_order.h"
#include "views/order/widget_order_item.h"
#include "views/order/widget_order_text.h"
#include "views/service/dialog_status.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kImage = u"https://img.example.test/idle/link.jpg"_s;

struct LinkEnv {
    OrderTestEnv design;
    ToolsWindow window{QSize(1024, 768)};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    LinkEnv()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
        locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
        locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceDisplayScale>().init(QSizeF(1024, 768), 1.0);
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        di<ServiceImages>().insert(kImage, picture);
        di<ServicePayloads>().setData(
            RootPayload::fromJson(QJsonDocument::fromJson(readFixture(u"link/root_payload.json"_s)).object()));
        rabbit().setClock([this] { return now; });
        rabbit().simulateListening(true);
    }
    static ServiceRabbit &rabbit() { return di<ServiceRabbit>(); }
    ScreenHome *open()
    {
        auto *screen = new ScreenHome;
        screen->setCheckConfigOnShow(false);
        window.root.setHome(screen);
        return screen;
    }
    // Moves the clock on and lets the grace timer fire as it would have.
    void pass(std::chrono::seconds time, LinkWatch *watch)
    {
        now += time;
        if (watch->graceTimer()->isActive())
            watch->check();
    }
    int lines(const QString &part) const
    {
        int n = 0;
        for (const QString &line : design.env.logLines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
};

AppContext context(const QString &kind)
{
    AppContext c;
    if (kind == u"idle"_s) {
        c.orderOpened = false;
        c.greetingPromoImages = {kImage};
        return c;
    }
    c.orderOpened = true;
    c.order = OrderMake::longOrder(0);
    if (kind == u"payment"_s)
        c.currentIikoScreen = u"OrderPayScreen"_s;
    return c;
}

const QString kShownLog = u"Link to the terminal down for more than"_s;
const QString kHiddenLog = u"Fresh context applied after the link to the terminal came back"_s;

} // namespace

class TestLinkLoss : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void appearsAfterTheGracePeriodOverAnOrder_data();
    void appearsAfterTheGracePeriodOverAnOrder();
    void linkBackWithinTheGraceLeavesNothing();
    void onlyAFreshContextAfterTheLinkIsBackRemovesIt();
    void followsTheLayout();
    void onlyLiveChangesAreHighlighted();
    void staffSeeTheLink_data();
    void staffSeeTheLink();
    void graceSetting_data();
    void graceSetting();
};

void TestLinkLoss::appearsAfterTheGracePeriodOverAnOrder_data()
{
    QTest::addColumn<QString>("kind"); // empty: no context yet
    QTest::addColumn<bool>("shown");
    QTest::newRow("order") << u"order"_s << true;
    QTest::newRow("payment prompt") << u"payment"_s << true;
    QTest::newRow("idle pictures") << u"idle"_s << false;
    QTest::newRow("no context yet") << QString() << false;
}

void TestLinkLoss::appearsAfterTheGracePeriodOverAnOrder()
{
    QFETCH(QString, kind);
    QFETCH(bool, shown);
    LinkEnv env;
    if (!kind.isEmpty())
        di<ServiceAppContext>().setContext(context(kind));
    ScreenHome *screen = env.open();
    LinkWatch *watch = screen->linkWatch();
    QCOMPARE(watch->grace(), std::chrono::seconds(AppSettings::kDefaultLinkLossGraceSeconds));
    QVERIFY(!watch->graceTimer()->isActive());

    LinkEnv::rabbit().simulateListening(false);
    QCOMPARE(LinkEnv::rabbit().linkState(), ServiceRabbit::LinkState::reconnecting);
    QVERIFY(watch->graceTimer()->isActive());
    QCOMPARE(watch->graceTimer()->interval(), 20000);
    env.pass(19s, watch);
    QVERIFY(!watch->isStale());
    QVERIFY(!screen->linkLoss() || !screen->linkLoss()->isVisible());
    QVERIFY(watch->graceTimer()->isActive());
    QVERIFY(watch->graceTimer()->interval() <= 1000);
    env.pass(1s, watch);
    QVERIFY(watch->isStale());
    QVERIFY(!watch->graceTimer()->isActive());
    QCOMPARE(env.lines(kShownLog), 1);
    WidgetLinkLoss *loss = screen->linkLoss();
    QCOMPARE(loss && loss->isVisible(), shown);
    if (!shown)
        return;
    QCOMPARE(loss->title()->text(), AppTranslatesText::toUpperCaseIfDefault(AppTranslates::linkLossTitle));
    QCOMPARE(loss->message()->text(), AppTranslatesText::toString(AppTranslates::linkLossMessage));
    // Over the order column, or over the whole payment prompt; above both.
    const QRect area = kind == u"payment"_s ? screen->payment()->geometry() : screen->order()->geometry();
    QTRY_COMPARE(loss->geometry(), area);
    QVERIFY(loss->dimColor().alpha() > 0 && loss->dimColor().alpha() < 255);
    const QObjectList &siblings = loss->parentWidget()->children();
    QVERIFY(siblings.indexOf(loss) > siblings.indexOf(screen->payment()));
    QVERIFY(siblings.indexOf(loss) > siblings.indexOf(screen->order()));
    QVERIFY(loss->card()->geometry().width() <= area.width());
    // The message never lies across the payment prompt's own card: the
    // guest reads both.
    if (kind == u"payment"_s) {
        const QWidget *prompt = screen->payment()->card();
        QTRY_VERIFY(!QRect(loss->card()->mapTo(screen, QPoint(0, 0)), loss->card()->size())
                         .intersects(QRect(prompt->mapTo(screen, QPoint(0, 0)), prompt->size())));
    }
}

void TestLinkLoss::linkBackWithinTheGraceLeavesNothing()
{
    LinkEnv env;
    di<ServiceAppContext>().setContext(context(u"order"_s));
    ScreenHome *screen = env.open();
    LinkWatch *watch = screen->linkWatch();
    LinkEnv::rabbit().simulateListening(false);
    env.pass(15s, watch);
    LinkEnv::rabbit().simulateListening(true);
    QVERIFY(!watch->graceTimer()->isActive());
    env.now += 60s;
    watch->check();
    QVERIFY(!watch->isStale());
    // A second outage counts from its own start.
    LinkEnv::rabbit().simulateListening(false);
    env.pass(15s, watch);
    QVERIFY(!watch->isStale());
    env.pass(5s, watch);
    QVERIFY(watch->isStale());
    QVERIFY(screen->linkLoss()->isVisible());
}

void TestLinkLoss::onlyAFreshContextAfterTheLinkIsBackRemovesIt()
{
    LinkEnv env;
    di<ServiceAppContext>().setContext(context(u"order"_s));
    ScreenHome *screen = env.open();
    LinkWatch *watch = screen->linkWatch();
    LinkEnv::rabbit().simulateListening(false);
    env.pass(25s, watch);
    QVERIFY(screen->linkLoss()->isVisible());

    // A context that arrives while the listener is still down (an answer
    // over HTTP) is not a live link: the state stays.
    AppContext changed = context(u"order"_s);
    changed.order->orderItems.removeLast();
    di<ServiceAppContext>().setContext(changed);
    QVERIFY(watch->isStale());
    QVERIFY(screen->linkLoss()->isVisible());

    // The consumer runs again, but what is shown is still the old state.
    LinkEnv::rabbit().simulateListening(true);
    QVERIFY(watch->isStale());
    QVERIFY(screen->linkLoss()->isVisible());
    // Lost again before the fresh context: still shown, no second line.
    LinkEnv::rabbit().simulateListening(false);
    env.pass(30s, watch);
    LinkEnv::rabbit().simulateListening(true);
    QCOMPARE(env.lines(kShownLog), 1);
    QCOMPARE(env.lines(kHiddenLog), 0);

    // The resubscribe's answer is applied: the screen is current again.
    di<ServiceAppContext>().setContext(changed);
    QVERIFY(!watch->isStale());
    QVERIFY(!screen->linkLoss()->isVisible());
    QCOMPARE(env.lines(kHiddenLog), 1);
    QVERIFY(screen->order()->isVisible());
}

void TestLinkLoss::followsTheLayout()
{
    LinkEnv env;
    di<ServiceAppContext>().setContext(context(u"order"_s));
    ScreenHome *screen = env.open();
    LinkWatch *watch = screen->linkWatch();
    watch->setGrace(0s);
    LinkEnv::rabbit().simulateListening(false);
    QVERIFY(watch->isStale());
    QVERIFY(screen->linkLoss()->isVisible());
    // The state belongs to the link, not to a layout: a context that comes
    // over HTTP meanwhile moves it along with the layout.
    di<ServiceAppContext>().setContext(context(u"payment"_s));
    QCOMPARE(screen->currentLayout(), ScreenHome::Layout::payment);
    QVERIFY(screen->linkLoss()->isVisible());
    QTRY_COMPARE(screen->linkLoss()->geometry(), screen->payment()->geometry());
    di<ServiceAppContext>().setContext(context(u"idle"_s));
    QCOMPARE(screen->currentLayout(), ScreenHome::Layout::idle);
    QVERIFY(!screen->linkLoss()->isVisible());
    di<ServiceAppContext>().setContext(context(u"order"_s));
    QVERIFY(screen->linkLoss()->isVisible());
    QTRY_COMPARE(screen->linkLoss()->geometry(), screen->order()->geometry());
    // A design change redraws it in the new preset.
    const QColor basic = screen->linkLoss()->dimColor();
    di<ServiceOrneloDesign>().setDesignConfigType(u"classic"_s);
    QVERIFY(screen->linkLoss()->dimColor() != basic);
}

void TestLinkLoss::onlyLiveChangesAreHighlighted()
{
    LinkEnv env;
    AppContext shown = context(u"order"_s);
    shown.order->id = u"5e0c7d21-0000-4000-8000-000000004521"_s;
    di<ServiceAppContext>().setContext(shown);
    ScreenHome *screen = env.open();
    WidgetOrder *order = screen->order();
    const auto highlighted = [order] {
        int n = 0;
        for (const WidgetOrderItem *row : order->rows())
            n += row->highlight() > 0 ? 1 : 0;
        return n + int(order->removedPositions().size());
    };
    // Each context changes one quantity and drops the last position.
    int step = 1;
    const auto next = [&shown, &step] {
        shown.order->orderItems[step].primary.quantity = Decimal(step + 10);
        shown.order->orderItems.removeLast();
        ++step;
        di<ServiceAppContext>().setContext(shown);
    };

    // Laid out on screen, as it is by the time anything arrives.
    QTRY_VERIFY(order->isVisible() && order->rows().last()->height() > 0);

    // The first context after start-up only tells what the order already is.
    next();
    QCOMPARE(highlighted(), 0);
    // From then on a change is shown as it happens.
    next();
    QCOMPARE(highlighted(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(highlighted(), 0, 4000);

    // A context over HTTP while the listener is down, and the resubscribe's
    // answer after it is back, only catch up: nothing marked, though both
    // changed the order.
    LinkEnv::rabbit().simulateListening(false);
    next();
    QCOMPARE(highlighted(), 0);
    LinkEnv::rabbit().simulateListening(true);
    next();
    QCOMPARE(highlighted(), 0);
    QCOMPARE(order->rows()[step - 1]->item(), shown.order->orderItems[step - 1]);
    // Then live again.
    next();
    QCOMPARE(highlighted(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(highlighted(), 0, 4000);

    // Back from the idle pictures, the order is shown anew.
    di<ServiceAppContext>().setContext(context(u"idle"_s));
    next();
    QCOMPARE(screen->currentLayout(), ScreenHome::Layout::order);
    QCOMPARE(highlighted(), 0);
    next();
    QCOMPARE(highlighted(), 2);
}

void TestLinkLoss::staffSeeTheLink_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("listening") << u"listening"_s << u"Связь с терминалом есть"_s;
    QTest::newRow("unpaired") << u"unpaired"_s << u"Терминал не подключён"_s;
    QTest::newRow("lost, trying now") << u"lost"_s << u"Нет связи с терминалом уже 01:05\nПодключаемся…"_s;
}

void TestLinkLoss::staffSeeTheLink()
{
    QFETCH(QString, state);
    QFETCH(QString, text);
    LinkEnv env;
    if (state != u"listening"_s)
        LinkEnv::rabbit().simulateListening(false);
    if (state == u"unpaired"_s)
        di<ServicePayloads>().setData(std::nullopt);
    env.now += 65s;
    QCOMPARE(DialogStatus::linkText(), text);
    DialogStatus dialog(di<ServicePayloads>().getData());
    QCOMPARE(dialog.linkLine()->text(), text);
    // Drawn line by line as it is written, however wide the dialog.
    dialog.linkLine()->resize(1200, 200);
    QCOMPARE(dialog.linkLine()->lines(), text.split(u'\n'));
    env.now += 60min;
    dialog.updateLink();
    if (state == u"lost"_s)
        QVERIFY(dialog.linkLine()->text().startsWith(u"Нет связи с терминалом уже 1:01:05"_s));
    QCOMPARE(DialogStatus::linkText(int(ServiceRabbit::LinkState::reconnecting), 125s, 42s),
             u"Нет связи с терминалом уже 02:05\nСледующая попытка через 00:42"_s);
}

void TestLinkLoss::graceSetting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("logged");
    QTest::newRow("set") << u"45"_s << 45 << false;
    QTest::newRow("spaces") << u" 90 "_s << 90 << false;
    QTest::newRow("none at all") << u"0"_s << 0 << false;
    QTest::newRow("negative") << u"-5"_s << 20 << true;
    QTest::newRow("not a number") << u"twenty"_s << 20 << true;
    QTest::newRow("fraction") << u"2.5"_s << 20 << true;
}

void TestLinkLoss::graceSetting()
{
    QFETCH(QString, value);
    QFETCH(int, seconds);
    QFETCH(bool, logged);
    TestEnv env;
    AppSettings &settings = AppSettings::instance();
    const QString before = settings.value(u"linkLossGraceSeconds"_s);
    settings.set(u"linkLossGraceSeconds"_s, value);
    QCOMPARE(settings.linkLossGraceSeconds(), seconds);
    settings.logSummary();
    QCOMPARE(env.logText().contains(u"setting [linkLossGraceSeconds] is not a whole number of seconds ["_s + value +
                                    u"]; 20 is used"_s),
             logged);
    settings.set(u"linkLossGraceSeconds"_s, before);
    QCOMPARE(settings.linkLossGraceSeconds(), AppSettings::kDefaultLinkLossGraceSeconds);
}

QTEST_MAIN(TestLinkLoss)
#include "test_link_loss.moc"
