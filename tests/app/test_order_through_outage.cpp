// The whole display (home screen, listener, terminal services) against the
// platform simulator and the private RabbitMQ node, through a real broker
// outage: an order is shown; the broker stops; after the grace period the
// window shows the link-loss state over the order; meanwhile the cashier
// changes the order; the broker comes back; once the resubscribe's fresh
// context is applied the state is gone and the window shows the order as it
// is now, without marking the changes nobody saw happen. A display that only
// hid its banner would still show the old order.

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/terminals_rest_client.h"
#include "app/services/link_watch.h"
#include "app/services/pairing.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_storage.h"
#include "support/tools_window.h"
#include "support/utils/utils_async.h"
#include "views/home/screen_home.h"
#include "views/home/widget_link_loss.h"
#include "views/order/order_style.h"
#include "views/order/order_test_env.h"
#include "views/order/widget_order.h"
#include "views/order/widget_order_item.h"
#include "views/order/widget_order_text.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace OrderMake;

namespace {

const QString kOrderId = u"7c3e9b10-0000-4000-8000-000000000731"_s;

QJsonObject orderContext(const QList<OrderItem> &items, qint64 number)
{
    AppContext context;
    context.terminalId = PlatformSim::posTerminalId();
    context.currentIikoScreen = u"OrderEditScreen"_s;
    context.orderOpened = true;
    Order order;
    order.id = kOrderId;
    order.number = number;
    order.orderItems = items;
    context.order = order;
    return context.toJson();
}

QStringList shownNames(const WidgetOrder *order)
{
    QStringList out;
    for (const WidgetOrderItem *row : order->rows())
        out << row->findChild<WidgetOrderText *>(u"WidgetOrderItem_name"_s)->text();
    return out;
}

// The colour of the order's title band at its corner, where no text is
// drawn, as the window shows it: the brand colour while live, washed out
// while the order is dimmed.
QColor titleBandAt(ToolsWindow &window, const WidgetOrder *order)
{
    const QPoint at = order->mapTo(&window.root, QPoint(2, 2));
    return window.root.grab().toImage().pixelColor(at * window.root.devicePixelRatioF());
}

void keep(ToolsWindow &window, const QString &name)
{
    // Kept next to the test's build for a person to look at.
    const QString dir = qEnvironmentVariable("GD_TEST_BINARY_DIR", QDir::tempPath()) + u"/test_shots"_s;
    QDir().mkpath(dir);
    window.root.grab().save(dir + u"/order_through_outage_"_s + name + u".png"_s);
}

} // namespace

class TestOrderThroughOutage final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void staleOrderIsDimmedThenReplacedByTheCurrentOne();
};

void TestOrderThroughOutage::staleOrderIsDimmedThenReplacedByTheCurrentOne()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP("GD_AMQP_PORT is not set: run through ./scripts/test, which starts a private RabbitMQ node");
    OrderTestEnv design;
    ToolsWindow window{{1024, 768}};
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    AppSettings::instance().set(u"linkLossGraceSeconds"_s, u"2"_s);
    auto &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
    locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
    registerPlatformServices(sim);
    di<ServiceDisplayScale>().init(QSizeF(1024, 768), 1.0);
    QCoro::waitFor(di<ToolsStorage>().init());
    di<ServiceAuth>().init();
    di<ServicePayloads>().init();
    di<ServiceTerminals>().init();
    di<ServiceDevice>().init();
    const auto cleanUp = qScopeGuard([] {
        // The node is shared with the tests after this one.
        RabbitNode::run({u"start_app"_s});
        di<ServiceTerminals>().onDispose();
        di<ServiceRabbit>().onDispose();
    });

    const QList<OrderItem> before = {position(product(u"Пицца Маргарита"_s, "1", "690")),
                                     position(product(u"Лимонад"_s, "2", "180"))};
    QList<OrderItem> after = before;
    after[1].primary.quantity = dec("4");
    after.append(position(product(u"Чизкейк"_s, "1", "320")));
    QCOMPARE(sim.setContext(orderContext(before, 731)).status, 200);

    // Paired; connected by the home screen, whose subscribe answer brings
    // the order.
    const std::optional<QString> pairingFailure = QCoro::waitFor(Pairing::pairUnattended(sim.issuePairCode()));
    QVERIFY2(!pairingFailure, qPrintable(pairingFailure.value_or(QString())));
    // Then started again, as the program does with a saved pairing.
    di<ServiceTerminals>().onDispose();
    di<ServiceRabbit>().onDispose();
    auto *screen = new ScreenHome;
    screen->setCheckConfigOnShow(false);
    screen->setAutoRetryDelays(50ms, 400ms);
    window.root.setHome(screen);
    QSignalSpy connected(screen, &ScreenHome::connected);
    runDetached(screen->checkConfig());
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(di<ServiceRabbit>().isListening(), 15000);
    QCOMPARE(screen->linkWatch()->grace(), 2s);
    WidgetOrder *order = screen->order();
    QTRY_COMPARE(shownNames(order), (QStringList{u"ПИЦЦА МАРГАРИТА"_s, u"ЛИМОНАД"_s}));
    QVERIFY(!screen->linkLoss()->isVisible());
    const QColor live = OrderStyle::brand();
    QTRY_COMPARE(titleBandAt(window, order), live);
    keep(window, u"1_live"_s);

    // The broker goes away; after the grace period the guest sees the state.
    QVERIFY(RabbitNode::run({u"stop_app"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(!di<ServiceRabbit>().isListening(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(screen->linkLoss()->isVisible(), 10000);
    QTRY_VERIFY(titleBandAt(window, order) != live);
    keep(window, u"2_link_lost"_s);

    // The cashier adds a dessert and changes the lemonade meanwhile.
    QCOMPARE(sim.setContext(orderContext(after, 731)).status, 200);
    QVERIFY(RabbitNode::run({u"start_app"_s}));

    // Back by itself; the state goes only with the fresh context, and the
    // window shows the order as it is now.
    QTRY_VERIFY_WITH_TIMEOUT(di<ServiceRabbit>().isListening(), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->linkWatch()->isStale(), 30000);
    QVERIFY(!screen->linkLoss()->isVisible());
    QCOMPARE(shownNames(order), (QStringList{u"ПИЦЦА МАРГАРИТА"_s, u"ЛИМОНАД"_s, u"ЧИЗКЕЙК"_s}));
    QCOMPARE(order->rows()[1]->item(), after[1]);
    // Nobody saw these changes happen: nothing is marked as just changed.
    for (const WidgetOrderItem *row : order->rows())
        QCOMPARE(row->highlight(), 0.0);
    QTRY_COMPARE(titleBandAt(window, order), live);
    keep(window, u"3_current"_s);
}

QTEST_MAIN(TestOrderThroughOutage)
#include "test_order_through_outage.moc"
