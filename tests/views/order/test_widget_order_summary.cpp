#include "order_test_env.h"

#include "app/services/service_display_scale.h"
#include "support/utils/utils_contrast.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_summary.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_animated_counter.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace OrderMake;

// Puts Order into QVariant, which addColumn and QFETCH use to carry table values; the same holds
// for ColorTheme below.
Q_DECLARE_METATYPE(Order)
Q_DECLARE_METATYPE(ColorTheme)

namespace {

// One product in quantity 1, so the cost given is the whole cost of the order. Cost and discount
// come as text to keep every digit, while points stay a double: orderOf("1500", "150", 100) has to
// total 1500 - 150 - 100 = 1250.
Order orderOf(std::string_view cost, std::string_view discount, double pointsSpent)
{
    Order order;
    order.orderItems = {position(product(u"Борщ"_s, "1", cost))};
    order.discountAmount = dec(discount);
    order.loyalty.orderPointsSpent = pointsSpent;
    return order;
}

// How far apart two colours look: the distance in OKLab, where 0.02 is about
// the least the eye tells apart; 0.05 is asked of two values.
double perceivedDistance(const QColor &a, const QColor &b)
{
    const UtilsContrast::Oklch p = UtilsContrast::toOklch(a);
    const UtilsContrast::Oklch q = UtilsContrast::toOklch(b);
    const double rad = std::numbers::pi / 180;
    return std::hypot(p.lightness - q.lightness, p.chroma * std::cos(p.hue * rad) - q.chroma * std::cos(q.hue * rad),
                      p.chroma * std::sin(p.hue * rad) - q.chroma * std::sin(q.hue * rad));
}

// The colours of the cost, the discount, the points and the total.
QList<QColor> valueColours(const WidgetOrderSummary &summary)
{
    return {summary.costValue()->color(), summary.discountCounter()->textStyle().color.value_or(QColor()),
            summary.pointsValue()->color(), summary.totalColor()};
}

// The shipped configuration without its brand colour: the presets' own.
void usePresetColours()
{
    QFile shipped(u":/assets/build_config.json"_s);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonObject general = json.value("general_config"_L1).toObject();
    QJsonObject config = general.value("config"_L1).toObject();
    config.remove("color_styles"_L1);
    general.insert("config"_L1, config);
    json.insert("general_config"_L1, general);
    di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(json));
    di<ServiceOrneloDesign>().onBuildConfigUpdate();
}

void addPresetsAndThemes()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<ColorTheme>("theme");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
        for (const ColorTheme theme : {ColorTheme::light, ColorTheme::dark})
            QTest::addRow("%s, %s", qPrintable(preset), theme == ColorTheme::dark ? "dark" : "light")
                << preset << theme;
}

} // namespace

class TestWidgetOrderSummary final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsReadTheExactAmounts_data()
    {
        QTest::addColumn<Order>("order");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("total");

        // With nothing taken off, the discount reads as a plain zero without the dash.
        QTest::newRow("empty order") << Order() << u"0 ₽"_s << u"0 ₽"_s << u"0"_s << u"0 ₽"_s;
        QTest::newRow("cost, discount and points")
            << orderOf("1500", "150", 100) << u"1 500 ₽"_s << u"—150 ₽"_s << u"100"_s << u"1 250 ₽"_s;
        // The points count at two decimal places: 0.005 is 0.01.
        QTest::newRow("half a kopeck of points")
            << orderOf("100", "0", 0.005) << u"100 ₽"_s << u"0 ₽"_s << u"0"_s << u"99.99 ₽"_s;
        // The total is 1000 - (-50) = 1050. The minus in the text belongs to the number itself;
        // the long dash marks only a positive discount.
        QTest::newRow("negative discount adds, without the dash")
            << orderOf("1000", "-50", 0) << u"1 000 ₽"_s << u"-50 ₽"_s << u"0"_s << u"1 050 ₽"_s;
        // The guest pays to the kopeck: the total does not round to 1 235.
        QTest::newRow("kopecks stay") << orderOf("1234.56", "0", 0) << u"1 234.56 ₽"_s << u"0 ₽"_s << u"0"_s
                                      << u"1 234.56 ₽"_s;
        // 1000 - 0.10 - 0.2 = 999.70. A fraction shows two digits, so 0.2 points read 0.20, while
        // whole amounts show none.
        QTest::newRow("fractional discount and points")
            << orderOf("1000", "0.10", 0.2) << u"1 000 ₽"_s << u"—0.10 ₽"_s << u"0.20"_s << u"999.70 ₽"_s;
        // Beyond a double's 15 to 17 digits: only decimal arithmetic keeps the
        // last kopecks.
        QTest::newRow("digits a double cannot hold")
            << orderOf("12345678901234.57", "0.01", 0) << u"12 345 678 901 234.57 ₽"_s << u"—0.01 ₽"_s << u"0"_s
            << u"12 345 678 901 234.56 ₽"_s;

        // 2 x (150 + 30) + 2 x 10.5
        Order worked;
        // A product's modifier is multiplied by the product's quantity, a position's is not: 2 x
        // (150 + 30) = 360 plus 2 x 10.5 = 21 gives 381. Multiplying the sauce by the two pizzas
        // as well would give 402.
        worked.orderItems = {position(product(u"Пицца"_s, "2", "150", {modifier(u"Сыр"_s, "1", "30")}),
                                      {modifier(u"Соус"_s, "2", "10.5")})};
        QTest::newRow("modifiers of the product and of the position")
            << worked << u"381 ₽"_s << u"0 ₽"_s << u"0"_s << u"381 ₽"_s;

        Order halves;
        halves.orderItems = {pair(product(u"Половина: Сыр"_s, "1", "360"), product(u"Половина: Диабло"_s, "1", "340"))};
        QTest::newRow("second product counts") << halves << u"700 ₽"_s << u"0 ₽"_s << u"0"_s << u"700 ₽"_s;
    }

    void rowsReadTheExactAmounts()
    {
        QFETCH(Order, order);
        QFETCH(QString, cost);
        QFETCH(QString, discount);
        QFETCH(QString, points);
        QFETCH(QString, total);
        // Declared before the widget, so the environment is there when the widget is built and is
        // destroyed after it.
        OrderTestEnv env;
        WidgetOrderSummary summary;
        summary.resize(484, 300);
        // The first order shows at once; later ones count (below).
        summary.setOrder(order);
        summary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&summary));

        // Compared without waiting: a first amount that counted up from zero would not yet read
        // its final value here.
        QCOMPARE(summary.costText(), cost);
        QCOMPARE(summary.discountText(), discount);
        QCOMPARE(summary.pointsText(), points);
        QCOMPARE(summary.totalText(), total);
    }

    void zeroDiscountIsMuted_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<bool>("lit");
        // Three presets with three discounts give nine rows. Only the positive discount is lit; a
        // negative one is muted just like zero.
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
            QTest::addRow("%s, zero", qPrintable(preset)) << preset << u"0"_s << false;
            QTest::addRow("%s, negative", qPrintable(preset)) << preset << u"-10"_s << false;
            QTest::addRow("%s, positive", qPrintable(preset)) << preset << u"10"_s << true;
        }
    }

    // The sign after a discount takes the label colour only when something
    // was taken off; otherwise it is muted like the value (no points spent
    // here, so the points value shows the muted colour).
    void zeroDiscountIsMuted()
    {
        QFETCH(QString, preset);
        QFETCH(QString, discount);
        QFETCH(bool, lit);
        OrderTestEnv env(preset);
        WidgetOrderSummary summary;
        summary.setOrder(orderOf("500", discount.toStdString(), 0));
        // The label is found by its object name, so that name has to stay in step with the widget:
        // findChild gives null when no child carries it.
        const QColor label = summary.findChild<WidgetOrderText *>(u"WidgetOrderSummary_costLabel"_s)->color();
        const QColor muted = summary.pointsValue()->color();
        QCOMPARE(summary.discountSign()->color(), lit ? label : muted);
        // The dash follows the same condition as the colour of the sign.
        QCOMPARE(summary.discountCounter()->text().startsWith(u"—"_s), lit);
    }

    void totalCountsToTheNewAmountAndRestsOnItExactly_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("restsOn");
        QTest::newRow("up") << u"1000"_s << u"1200"_s << u"1 200 ₽"_s;
        // Starts from a whole amount and ends on a fraction, so the counter has to switch from
        // whole numbers to the exact text when it stops.
        QTest::newRow("down to kopecks") << u"1200"_s << u"1234.56"_s << u"1 234.56 ₽"_s;
        QTest::newRow("to zero") << u"1500"_s << u"0"_s << u"0 ₽"_s;
    }

    void totalCountsToTheNewAmountAndRestsOnItExactly()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, restsOn);
        OrderTestEnv env;
        WidgetOrderSummary summary;
        summary.resize(484, 300);
        summary.setOrder(orderOf(from.toStdString(), "0", 0));
        summary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&summary));

        // The second order is what starts the count; without the first there would be no earlier
        // amount to count from.
        summary.setOrder(orderOf(to.toStdString(), "0", 0));
        WidgetAnimatedCounter *total = summary.totalCounter();
        QVERIFY(total->isAnimating());
        // It counts from the amount shown before, in whole numbers.
        QVERIFY(std::abs(total->shownValue() - from.toDouble()) < 1);
        // Waits for the first step away from the old amount, so the check of the running text does
        // not look at the starting value.
        QTRY_VERIFY(total->shownValue() != from.toDouble());
        // The count may already be over on a slow machine, and then the exact text may rightly
        // hold a point, as in 1 234.56.
        if (total->isAnimating())
            QVERIFY(!total->text().contains(u'.'));
        // The limit is the length of the count plus three seconds of slack for a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(!total->isAnimating(), WidgetOrderSummary::kCountMs + 3000);
        QCOMPARE(summary.totalText(), restsOn);
    }

    void amountsToPayAlwaysRead_data() { addPresetsAndThemes(); }

    // The classic light palette turns the summary's panel black while its
    // total colour stays brown: the amount to pay must still read.
    void amountsToPayAlwaysRead()
    {
        QFETCH(QString, preset);
        QFETCH(ColorTheme, theme);
        OrderTestEnv env(preset, theme);
        WidgetOrderSummary summary;
        summary.setOrder(orderOf("1500", "0", 0));
        // Both amounts are measured against the same ground and must reach a contrast ratio of 3
        // in all six pairs of preset and theme.
        QVERIFY(OrderStyle::contrast(summary.totalColor(), summary.groundColor()) >= 3.0);
        QVERIFY(OrderStyle::contrast(summary.costValue()->color(), summary.groundColor()) >= 3.0);
    }

    void valueColoursAreTheSameOnEveryWindow_data() { addPresetsAndThemes(); }

    // Which colour a value is drawn in follows the design's text sizes, not
    // the window's: the same order reads alike on every screen.
    void valueColoursAreTheSameOnEveryWindow()
    {
        QFETCH(QString, preset);
        QFETCH(ColorTheme, theme);
        OrderTestEnv env(preset, theme);
        // The basic red reads 3.8:1 on white: enough for large text only.
        usePresetColours();
        ServiceLocator::instance().registerLazySingleton<ServiceDisplayScale>(
            [] { return std::make_shared<ServiceDisplayScale>(); });
        QList<QColor> first;
        for (const QSize window : {QSize(1024, 768), QSize(1920, 1080), QSize(1080, 1080), QSize(3840, 2160)}) {
            di<ServiceDisplayScale>().init(QSizeF(window), 1.0);
            WidgetOrderSummary summary;
            summary.setOrder(orderOf("1500", "150", 100));
            if (first.isEmpty())
                first = valueColours(summary);
            else
                QCOMPARE(valueColours(summary), first);
        }
    }

    void mutedAndLitValuesStayApart_data() { addPresetsAndThemes(); }

    // A zero discount is muted, a discount is lit: where both colours had to
    // be made readable, the guest still tells them apart. (The modern dark
    // palette draws both alike; the dash tells them apart there.)
    void mutedAndLitValuesStayApart()
    {
        QFETCH(QString, preset);
        QFETCH(ColorTheme, theme);
        if (preset == "modern"_L1 && theme == ColorTheme::dark)
            QSKIP("the preset draws a zero and a discount in one colour");
        OrderTestEnv env(preset, theme);
        WidgetOrderSummary summary;
        summary.setOrder(orderOf("1500", "0", 0));
        const QList<QColor> muted = valueColours(summary);
        summary.setOrder(orderOf("1500", "150", 100));
        const QList<QColor> lit = valueColours(summary);
        for (const int value : {1, 2}) {
            const double apart = perceivedDistance(muted[value], lit[value]);
            QVERIFY2(apart >= 0.05,
                     qPrintable(u"%1 and %2: %3"_s.arg(muted[value].name(), lit[value].name()).arg(apart)));
            QVERIFY(OrderStyle::contrast(muted[value], summary.groundColor()) >= 4.5);
            QVERIFY(OrderStyle::contrast(lit[value], summary.groundColor()) >= 4.5);
        }
    }

    void largeTotalFitsBesideItsLabel_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("width");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
            QTest::addRow("%s, square column", qPrintable(preset)) << preset << 384;
            QTest::addRow("%s, wide column", qPrintable(preset)) << preset << 484;
        }
    }

    // A nine-digit total with kopecks in the large style is wider than a
    // narrow column: it is drawn smaller rather than cut.
    void largeTotalFitsBesideItsLabel()
    {
        QFETCH(QString, preset);
        QFETCH(int, width);
        OrderTestEnv env(preset);
        WidgetOrderSummary summary;
        summary.resize(width, 320);
        summary.setOrder(orderOf("987654321.99", "0", 0));
        summary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&summary));

        QWidget *label = summary.findChild<WidgetOrderText *>(u"WidgetOrderSummary_totalLabel"_s);
        WidgetAnimatedCounter *total = summary.totalCounter();
        QWidget *sign = summary.totalSign();
        // A counter at least as wide as its size hint is not cut. The wait leaves the layout time
        // to settle on the smaller type.
        QTRY_VERIFY(total->width() >= total->sizeHint().width());
        // QRect::right() is left + width - 1, so the strict comparison still accepts a sign that
        // touches the edge.
        QVERIFY(sign->geometry().right() < summary.width());
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(label->geometry().right() < total->geometry().left());
        // Shrinking changes only the size of the type: no digit may be dropped or rounded.
        QCOMPARE(summary.totalText(), u"987 654 321.99 ₽"_s);
    }
};

QTEST_MAIN(TestWidgetOrderSummary)
#include "test_widget_order_summary.moc"
