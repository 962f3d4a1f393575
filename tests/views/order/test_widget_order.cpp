/*
 * Checks how an order is laid out and worded on the guest's screen, from single labels and price
 * cells up to the whole column. A test sets up an environment, puts an order into the shared
 * context, builds the widget and reads back what its labels, cells and geometry say. The widget
 * picks up the context when it is constructed; an order set later reaches it through rebuild().
 * Tests that measure positions show the widget and wait for exposure, then poll with QTRY macros
 * because scrolling and layout may settle a few event loop turns later. Tests that read texts
 * alone work on widgets that are never shown.
 */
#include "order_test_env.h"

#include "app/app_translates.h"
#include "app/services/service_display_scale.h"
#include "views/gallery/gallery.h"
#include "views/order/order_style.h"
#include "views/order/widget_order.h"
#include "views/order/widget_order_item.h"
#include "views/order/widget_order_item_price_cell.h"
#include "views/order/widget_order_item_price_width_controller.h"
#include "views/order/widget_order_promotions.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_icon.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace OrderMake;

// QTest::addColumn and QFETCH carry their values by meta type, so a type used as a column has to
// be known to the meta type system before the slots below use it.
Q_DECLARE_METATYPE(OrderItem)
Q_DECLARE_METATYPE(ColorTheme)

namespace {

// The price cells a position draws, top to bottom, and what they read.
QStringList shownPrices(const WidgetOrderItem &row)
{
    QStringList out;
    // isVisibleTo(&row) asks whether the cell would be on screen if the row were. isVisible()
    // would be false for every cell here, because the tests that call this never show the row. The
    // result follows the order of the child objects, so callers sort it before comparing.
    for (const WidgetOrderItemPriceCell *cell : row.findChildren<WidgetOrderItemPriceCell *>())
        if (cell->isVisibleTo(&row))
            out << cell->text();
    return out;
}

// Collects by object name, so renaming a label in the row breaks the tests that pass that name. A
// hidden label adds nothing, while a visible one without text adds an empty string: an empty list
// and a list holding one empty string are different results.
QStringList shownTexts(const QWidget &row, const QString &name)
{
    QStringList out;
    for (const WidgetOrderText *text : row.findChildren<WidgetOrderText *>(name))
        if (text->isVisibleTo(&row))
            out << text->text();
    return out;
}

// The search goes through all levels of children but leaves out the root itself. Callers compare
// the pointers or their number to see whether a rebuild made or destroyed widgets.
QList<QWidget *> allWidgets(const QWidget &root)
{
    return root.findChildren<QWidget *>();
}

} // namespace

class TestWidgetOrder final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs a slot with its table by name, so a test and its _data twin must be renamed
    // together. The rule in this table: a closed bracket goes together with the spaces around it,
    // one space is left between the remaining words, none at the ends, and the rest is
    // upper-cased.
    void productNamesLoseTheirBracketedParts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the middle") << u"Пицца [большая] Маргарита"_s << u"ПИЦЦА МАРГАРИТА"_s;
        QTest::newRow("at the end") << u"Суп [id:12]"_s << u"СУП"_s;
        QTest::newRow("at the start") << u"[new] Суп"_s << u"СУП"_s;
        // No space surrounds the bracket here, so one has to be put in; simply cutting the bracket
        // out would run the two words together.
        QTest::newRow("glued to the words") << u"Пицца[большая]Маргарита"_s << u"ПИЦЦА МАРГАРИТА"_s;
        // Both brackets and the three spaces around them shrink to a single space, not one space
        // per bracket.
        QTest::newRow("two in a row") << u"Лимонад [0,5 л] [лёд] домашний"_s << u"ЛИМОНАД ДОМАШНИЙ"_s;
        QTest::newRow("wide spaces around") << u"Суп  [id:12]   дня"_s << u"СУП ДНЯ"_s;
        QTest::newRow("empty brackets") << u"Чай [] зелёный"_s << u"ЧАЙ ЗЕЛЁНЫЙ"_s;
        QTest::newRow("unclosed bracket stays") << u"Суп [без"_s << u"СУП [БЕЗ"_s;
        // Nothing remains of the name, yet the test below expects a list holding one empty string:
        // the name label stays visible even without text.
        QTest::newRow("nothing but brackets") << u"[id:12]"_s << QString();
        QTest::newRow("no brackets") << u"Борщ"_s << u"БОРЩ"_s;
    }

    void productNamesLoseTheirBracketedParts()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // Declared first so that it is destroyed last, after the widgets that were built on its
        // design.
        OrderTestEnv env;
        QCOMPARE(OrderStyle::productName(name), shown);

        // The row is handed a pointer to the controller. Locals are destroyed in reverse order, so
        // declaring the controller first keeps it alive for as long as the row.
        WidgetOrderItemPriceWidthController controller;
        WidgetOrderItem row(position(product(name, "1", "100")), &controller, true, true);
        QCOMPARE(shownTexts(row, u"WidgetOrderItem_name"_s), QStringList{shown});
    }

    void positionRowsReadAsTheGuestSeesThem_data()
    {
        QTest::addColumn<OrderItem>("item");
        QTest::addColumn<QStringList>("quantities");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<QStringList>("modifierQuantities");

        // A quantity of exactly one draws no quantity label, hence the empty list; the price is
        // still shown, with its thousands set apart.
        QTest::newRow("one of a dish") << position(product(u"Борщ"_s, "1", "1234")) << QStringList()
                                       << QStringList{u"1 234 ₽"_s} << QStringList();
        // The price is that of the whole line: 2 x 1234.5 = 2469. A whole amount is written
        // without decimals, although the unit price has one.
        QTest::newRow("two") << position(product(u"Морс"_s, "2", "1234.5")) << QStringList{u"2"_s}
                             << QStringList{u"2 469 ₽"_s} << QStringList();
        // A fractional quantity is padded to two decimals, 0.5 reading as 0.50, while the amount
        // 0.5 x 300 = 150 stays whole.
        QTest::newRow("half a portion") << position(product(u"Суп"_s, "0.5", "300")) << QStringList{u"0.50"_s}
                                        << QStringList{u"150 ₽"_s} << QStringList();
        QTest::newRow("a million") << position(product(u"Банкет"_s, "1", "1000000")) << QStringList()
                                   << QStringList{u"1 000 000 ₽"_s} << QStringList();
        // Rounding 12.349 to two decimals would give 12.35; the expected 12.34 pins down that the
        // third decimal is dropped.
        QTest::newRow("cut, not rounded") << position(product(u"Весовой"_s, "1", "12.349")) << QStringList()
                                          << QStringList{u"12.34 ₽"_s} << QStringList();
        // A modifier not ordered shows its name only; a free one its
        // quantity and 0 without "+ ".
        QTest::newRow("modifiers") << position(
                                          product(u"Пицца"_s, "1", "690", {modifier(u"Двойной сыр"_s, "2", "45.50")}),
                                          {modifier(u"Без лука"_s, "0", "10"), modifier(u"Приборы"_s, "1", "0")})
                                   << QStringList() << QStringList{u"690 ₽"_s, u"0 ₽"_s, u"+ 91 ₽"_s}
                                   << QStringList{u"1"_s, u"2"_s};
        // The head row of two products has the name only; each product has
        // its own row and modifiers below.
        QTest::newRow("two products") << pair(product(u"Половина: Сыр"_s, "1", "360",
                                                      {modifier(u"Бортик"_s, "1", "120")}),
                                              product(u"Половина: Диабло"_s, "2", "340"))
                                      << QStringList{u"2"_s} << QStringList{u"360 ₽"_s, u"+ 120 ₽"_s, u"680 ₽"_s}
                                      << QStringList{u"1"_s};
        // A placeholder second product is no second product.
        OrderItem placeholder = position(product(u"Пицца"_s, "1", "500", {modifier(u"Сыр"_s, "1", "50")}));
        // The second product is set but has nothing to show. The row has to read as a single
        // product: 500 for the dish and 1 x 50 for its modifier, with no third price for the zero
        // amount.
        placeholder.secondary = ProductItem{{}, dec("1"), dec("0"), {}};
        QTest::newRow("placeholder second product")
            << placeholder << QStringList() << QStringList{u"500 ₽"_s, u"+ 50 ₽"_s} << QStringList{u"1"_s};
    }

    void positionRowsReadAsTheGuestSeesThem()
    {
        QFETCH(OrderItem, item);
        QFETCH(QStringList, quantities);
        QFETCH(QStringList, prices);
        QFETCH(QStringList, modifierQuantities);
        OrderTestEnv env;
        WidgetOrderItemPriceWidthController controller;
        WidgetOrderItem row(item, &controller, true, true);

        QCOMPARE(shownTexts(row, u"WidgetOrderItem_quantity"_s), quantities);
        // Cells come in the order of the child objects, which need not be the order on screen, so
        // both sides are sorted. A missing or doubled price still fails, because sorting keeps
        // duplicates. In the "modifiers" row this leaves three prices: 690, the free 0 and 2 x
        // 45.50 = 91; the modifier with quantity 0 adds none.
        QStringList sorted = shownPrices(row);
        sorted.sort();
        QStringList expected = prices;
        expected.sort();
        QCOMPARE(sorted, expected);
        // Not sorted, unlike the prices, so the order of the labels counts. In the "modifiers" row
        // the position's own modifier (1) comes before the product's (2), and the one with
        // quantity 0 has no label.
        QCOMPARE(shownTexts(row, u"WidgetOrderItem_modifierQuantity"_s), modifierQuantities);
        // What the order measures before layout is what the row draws.
        QStringList measured;
        // priceTexts works from the item alone, without a widget, and leaves the currency sign
        // out, so the sign is added to match what a cell reads. If the two disagreed, the order
        // would size its price column for texts or a number of cells other than those drawn.
        for (const OrderItemPriceText &price : WidgetOrderItem::priceTexts(item))
            measured << price.amount + WidgetOrderItemPriceCell::currencySign();
        measured.sort();
        QCOMPARE(measured, expected);
    }

    // Follows the controller through one full round without any widget. With three cells expected,
    // 60 and 74 leave it incomplete; the third call, 70, completes it although it is not the
    // widest, and the kept maximum is 74. Completion depends on the number of calls, not on their
    // values.
    void controllerCompletesWithTheWidestCell()
    {
        TestEnv env;
        WidgetOrderItemPriceWidthController controller;
        int completions = 0;
        controller.onComplete = [&] { ++completions; };
        // Has to be set before the measurements, since the controller compares the number of calls
        // with it to know when the round is over.
        controller.expectedCount = 3;
        // Until a round has completed, a cell gets the minimum width, so rows have a usable width
        // before anything is measured.
        QCOMPARE(controller.cellWidth(), WidgetOrderItemPriceWidthController::kMinCellWidth);
        controller.checkWidth(60);
        controller.checkWidth(74);
        QVERIFY(!controller.isComplete);
        controller.checkWidth(70);
        QVERIFY(controller.isComplete);
        QCOMPARE(controller.maxWidth, 74.0);
        QCOMPARE(controller.cellWidth(), 74.0);
        QCOMPARE(completions, 1);
        QVERIFY(env.logText().contains(u"Orders fullCreated maxWidth[74]"_s));
        // Late measurements change nothing.
        controller.checkWidth(200);
        // Once complete, the controller ignores even a wider cell: 200 neither raises the maximum
        // nor calls onComplete again. A wider price needs reset() and a new round.
        QCOMPARE(controller.maxWidth, 74.0);
        QCOMPARE(completions, 1);

        // reset() clears the expected count as well, so whoever starts the next round has to set
        // it again before measuring.
        controller.reset();
        QVERIFY(!controller.isComplete);
        QCOMPARE(controller.maxWidth, 0.0);
        QCOMPARE(controller.measuredCount, 0);
        QCOMPARE(controller.expectedCount, 0);
    }

    void pricesStandInOneColumn_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QSize>("size");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
            QTest::addRow("%s, wide", qPrintable(preset)) << preset << QSize(484, 768);
            QTest::addRow("%s, square", qPrintable(preset)) << preset << QSize(384, 768);
        }
    }

    // Every price cell of the list, of second products, of modifiers and of
    // rows scrolled out of view alike, is as wide as the widest and ends at
    // the same right edge.
    void pricesStandInOneColumn()
    {
        QFETCH(QString, preset);
        QFETCH(QSize, size);
        OrderTestEnv env(preset);
        // The order goes into the context before the widget exists, because the constructor reads
        // it; set afterwards, it would need a rebuild().
        OrderTestEnv::setOrder(longOrder());
        WidgetOrder order;
        order.resize(size);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));
        // A scroll range above zero shows that the rows are laid out and do not all fit, which the
        // check for cells out of view further down relies on.
        QTRY_VERIFY(order.list()->verticalScrollBar()->maximum() > 0);

        // Positions are taken relative to the scrolled content, not the viewport, so the result
        // does not depend on where the list is scrolled. Visibility towards the content also keeps
        // cells that are merely scrolled away.
        QWidget *content = order.list()->widget();
        QList<WidgetOrderItemPriceCell *> cells;
        for (WidgetOrderItemPriceCell *cell : content->findChildren<WidgetOrderItemPriceCell *>())
            if (cell->isVisibleTo(content))
                cells << cell;
        qsizetype expected = 0;
        for (const OrderItem &item : longOrder().orderItems)
            expected += WidgetOrderItem::priceTexts(item).size();
        // The loop below compares just the cells it finds, so a cell missing from the list would
        // go unnoticed without this count.
        QCOMPARE(cells.size(), expected);

        const WidgetOrderItemPriceWidthController &controller = order.priceWidthController();
        QVERIFY(controller.isComplete);
        const QRect first(cells.first()->mapTo(content, QPoint(0, 0)), cells.first()->size());
        // The controller keeps a fractional width while widgets have whole pixels, so the width is
        // rounded up: a maximum of 74.2 needs 75 pixels.
        QVERIFY(first.width() >= qCeil(controller.maxWidth));
        bool someOutOfView = false;
        // The viewport's rectangle moved into content coordinates: with the list scrolled down by
        // 300, its top is at 300. It can then be compared with the boxes of the cells directly.
        const QRect viewport(order.list()->widget()->mapFrom(order.list()->viewport(), QPoint(0, 0)),
                             order.list()->viewport()->size());
        for (WidgetOrderItemPriceCell *cell : std::as_const(cells)) {
            const QRect box(cell->mapTo(content, QPoint(0, 0)), cell->size());
            QCOMPARE(box.width(), first.width());
            QCOMPARE(box.right(), first.right());
            // No amount is wider than its cell.
            QVERIFY(WidgetOrderItemPriceCell::textWidth(cell->amount(), OrderStyle::rowStyle()) <= box.width() + 0.5);
            someOutOfView = someOutOfView || !viewport.intersects(box);
        }
        // Makes sure the equal widths were really checked on rows out of view; with a list that
        // fits the screen the test would say nothing about them.
        QVERIFY(someOutOfView);
        // The column is no wider than the widest price needs.
        QCOMPARE(first.width(), qCeil(controller.maxWidth));
    }

    // A new context of the same length updates the rows it has: no widget is
    // made or destroyed.
    void rebuildReusesTheRows()
    {
        OrderTestEnv env;
        OrderTestEnv::setOrder(longOrder(0));
        WidgetOrder order;
        order.resize(484, 768);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));
        // These are pointers, so comparing this list after the rebuild checks that the same row
        // widgets stand in the same order, not merely rows with equal content.
        const QList<WidgetOrderItem *> rows = order.rows();
        const QList<QWidget *> before = allWidgets(order);

        OrderTestEnv::setOrder(longOrder(1));
        order.rebuild();
        QCOMPARE(order.rows(), rows);
        const QList<QWidget *> after = allWidgets(order);
        // Compared as sets because the order in which children are found does not matter here,
        // just which widgets exist.
        QCOMPARE(QSet<QWidget *>(after.begin(), after.end()), QSet<QWidget *>(before.begin(), before.end()));
        QCOMPARE(order.rows().first()->item(), longOrder(1).orderItems.first());
        QVERIFY(shownTexts(*order.rows().first(), u"WidgetOrderItem_name"_s).first().endsWith(u"№1"_s));

        // A shorter order drops the rows it no longer needs; growing back
        // makes only those.
        Order shorter = longOrder(0);
        // Cutting the order from 30 to 5 must keep the first five widgets and drop the other 25.
        // Growing back to 30 makes 25 new ones, so at the end the total number of widgets is
        // compared rather than their identity.
        shorter.orderItems.resize(5);
        OrderTestEnv::setOrder(shorter);
        order.rebuild();
        QCOMPARE(order.rows().size(), 5);
        QCOMPARE(order.rows(), rows.mid(0, 5));
        OrderTestEnv::setOrder(longOrder(0));
        order.rebuild();
        QCOMPARE(order.rows().size(), 30);
        QCOMPARE(order.rows().mid(0, 5), rows.mid(0, 5));
        QCOMPARE(allWidgets(order).size(), before.size());
    }

    void listScrollsToTheNewestPosition()
    {
        OrderTestEnv env;
        Order order30 = longOrder();
        OrderTestEnv::setOrder(order30);
        WidgetOrder order;
        order.resize(484, 768);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));
        QScrollBar *bar = order.list()->verticalScrollBar();
        // Before layout both value and maximum are 0 and would already be equal, so the maximum
        // has to be above zero for the comparison to mean that the list is at its end.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

        // One more position after the guest has seen the list: the list moves
        // to it.
        bar->setValue(0);
        order30.orderItems.append(position(product(u"Эспрессо"_s, "1", "150")));
        OrderTestEnv::setOrder(order30);
        order.rebuild();
        QTRY_VERIFY(bar->value() == bar->maximum());
        WidgetOrderItem *newest = order.rows().last();
        // The row's rectangle in viewport coordinates. contains() demands the whole row, so a
        // newest position cut off at the bottom edge fails.
        const QRect inViewport(newest->mapTo(order.list()->viewport(), QPoint(0, 0)), newest->size());
        QVERIFY(order.list()->viewport()->rect().contains(inViewport));
    }

    // A long order shows its end, starts the visible part with a whole row
    // (never a divider or half a modifier line under the title), keeps the
    // newest position whole and fades the top edge while rows lie above; a
    // short one has nothing above and no fade.
    void longOrderStartsWithAWholeRowUnderAFade_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QSize>("size");
        QTest::newRow("basic 4:3") << u"basic"_s << QSize(484, 768);
        QTest::newRow("classic square") << u"classic"_s << QSize(540, 1080);
        QTest::newRow("modern wide") << u"modern"_s << QSize(860, 1080);
        QTest::newRow("basic odd height") << u"basic"_s << QSize(484, 701);
    }

    void longOrderStartsWithAWholeRowUnderAFade()
    {
        QFETCH(QString, preset);
        QFETCH(QSize, size);
        OrderTestEnv env(preset);
        OrderTestEnv::setOrder(longOrder());
        WidgetOrder order;
        order.resize(size);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));
        QScrollBar *bar = order.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // Two conditions meet here: the list is at its very end, and that same scroll value is the
        // offset at which a row starts. Changing the height of the list or the space around its
        // rows can break one while the other still holds.
        QTRY_VERIFY(order.rowStarts().contains(bar->value()));
        QVERIFY(order.topFade()->isVisible());
        QCOMPARE(order.topFade()->geometry().top(), order.list()->viewport()->geometry().top());
        WidgetOrderItem *newest = order.rows().last();
        const QRect inViewport(newest->mapTo(order.list()->viewport(), QPoint(0, 0)), newest->size());
        QVERIFY(order.list()->viewport()->rect().contains(inViewport));

        // The same widget gets the short order, so a fade that is already showing has to be taken
        // away again. One position fits the viewport, which leaves a scroll maximum of 0.
        Order shortOrder;
        shortOrder.orderItems = {position(product(u"Эспрессо"_s, "1", "150"))};
        OrderTestEnv::setOrder(shortOrder);
        order.rebuild();
        QTRY_COMPARE(bar->maximum(), 0);
        QTRY_VERIFY(!order.topFade()->isVisible());
    }

    // A number of -1 means none and leaves the bare title, whereas 0 is a real number and is
    // shown. Testing for "greater than zero" in the widget would lose it.
    void titleShowsTheOrderNumber_data()
    {
        QTest::addColumn<bool>("hasContext");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("no context") << false << qint64(-1) << QString();
        QTest::newRow("no number") << true << qint64(-1) << QString();
        QTest::newRow("number 0") << true << qint64(0) << u" 0"_s;
        QTest::newRow("number 125") << true << qint64(125) << u" 125"_s;
    }

    void titleShowsTheOrderNumber()
    {
        QFETCH(bool, hasContext);
        QFETCH(qint64, number);
        QFETCH(QString, suffix);
        OrderTestEnv env;
        // Without this call the widget is built with no context at all, which it must survive with
        // the bare title.
        if (hasContext) {
            Order o;
            o.number = number;
            OrderTestEnv::setOrder(o);
        }
        WidgetOrder order;
        QCOMPARE(order.title()->text(), AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderTitle) + suffix);
        QVERIFY(order.rows().isEmpty());
        // isHidden() tells whether the block itself was hidden. The window is never shown here, so
        // isVisible() would be false whatever the widget did.
        QVERIFY(order.promotions()->isHidden());
    }

    void titleNumberIsNeverCut_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("width");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
            for (const int width : {384, 484})
                QTest::addRow("%s, %d", qPrintable(preset), width) << preset << width;
    }

    // The large title styles do not fit a long number in a narrow column at
    // their size: the title is drawn smaller rather than losing the number.
    void titleNumberIsNeverCut()
    {
        QFETCH(QString, preset);
        QFETCH(int, width);
        OrderTestEnv env(preset);
        Order o;
        o.number = 1234567;
        OrderTestEnv::setOrder(o);
        // Passing true brings up the settings icon, which shares the title's row and narrows the
        // space left for the text.
        WidgetOrder order(true);
        order.resize(width, 768);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));
        const QString title = AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderTitle) + u" 1234567"_s;
        // One line with the complete text: a title that wrapped or was shortened would give a
        // different list. The next check measures it in the font really drawn, which may be
        // smaller than the style's.
        QTRY_COMPARE(order.title()->lines(), QStringList{title});
        QVERIFY(QFontMetricsF(order.title()->drawnFont()).horizontalAdvance(title) <= order.title()->width());
        QVERIFY(order.title()->geometry().right() < order.settingsIcon()->geometry().left());
    }

    // A limit of 0 means no limit. With a limit, the last permitted line takes up the remaining
    // text, its breaks read as spaces: three lines under a limit of 2 become "Один" and "Два Три",
    // and a limit of 1 joins everything.
    void textBreaksWhereItsLinesEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("line feed") << u"Шеф\nрекомендует"_s << 0 << QStringList{u"Шеф"_s, u"рекомендует"_s};
        QTest::newRow("line separator") << u"Терминал №5\u2028в ресторане"_s << 3
                                        << QStringList{u"Терминал №5"_s, u"в ресторане"_s};
        QTest::newRow("empty line kept") << u"Связь\n\nснова"_s << 0
                                         << QStringList{u"Связь"_s, QString(), u"снова"_s};
        QTest::newRow("no break") << u"Шеф рекомендует"_s << 0 << QStringList{u"Шеф рекомендует"_s};
        QTest::newRow("one line reads a space") << u"Шеф\nрекомендует"_s << 1
                                                << QStringList{u"Шеф рекомендует"_s};
        QTest::newRow("limit cuts the rest") << u"Один\nДва\nТри"_s << 2 << QStringList{u"Один"_s, u"Два Три"_s};
    }

    // A text's own line breaks are drawn as breaks, even when the whole text
    // would fit the width on one line, and the widget is as tall as its lines.
    void textBreaksWhereItsLinesEnd()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        OrderTestEnv env;
        WidgetOrderText widget;
        widget.setMaxLines(maxLines);
        widget.set(text, OrderStyle::modifierStyle(), Qt::black);
        widget.resize(600, 400);
        QCOMPARE(widget.lines(), lines);
        // A one-line widget with the same style and limit serves as the ruler, so no pixel height
        // depends on the font is written into the test.
        WidgetOrderText oneLine;
        oneLine.setMaxLines(maxLines);
        oneLine.set(u"Шеф"_s, OrderStyle::modifierStyle(), Qt::black);
        const int lineHeight = oneLine.heightForWidth(600);
        QVERIFY(lineHeight > 0);
        if (maxLines != 1) {
            // Each line rounds up on its own in the one-line widget.
            const int height = widget.heightForWidth(600);
            // With three lines and a ruler of 20 px the height must be above 40 and at most 60:
            // more than two lines' worth, yet allowed to fall short of three because the rounding
            // differs.
            QVERIFY2(height > (lines.size() - 1) * lineHeight && height <= lines.size() * lineHeight,
                     qPrintable(u"%1 px for %2 lines of %3 px"_s.arg(height).arg(lines.size()).arg(lineHeight)));
            QCOMPARE(widget.sizeHint().height(), widget.heightForWidth(600));
        }
    }

    void settingsIconShowsOnDemandAndAsksForTheSettings()
    {
        OrderTestEnv env;
        WidgetOrder order(false);
        order.resize(484, 768);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));
        QVERIFY(!order.settingsIcon()->isVisible());
        // The icon is expected after the flag and a rebuild() together; the test does not rely on
        // the flag taking effect alone.
        order.setSettingsVisible(true);
        order.rebuild();
        QVERIFY(order.settingsIcon()->isVisible());
        // A spy records from the moment it is made, so it has to exist before the click. The count
        // of 1 also rules out a second signal for the same press and release.
        QSignalSpy requested(&order, &WidgetOrder::settingsRequested);
        QTest::mouseClick(order.settingsIcon(), Qt::LeftButton);
        QCOMPARE(requested.size(), 1);
    }

    void cardsFollowTheLoyalty_data()
    {
        QTest::addColumn<bool>("loyaltyEnabled");
        QTest::addColumn<bool>("bonusEarnEnabled");
        QTest::addColumn<bool>("client");
        QTest::addColumn<qint64>("earned");
        QTest::addColumn<bool>("blockShown");
        QTest::addColumn<bool>("pointsShown");
        QTest::addColumn<QString>("pointsText");
        QTest::addColumn<int>("width");
        // Points are earned and earning is enabled, yet the whole block stays away: the loyalty
        // switch goes before both.
        QTest::newRow("loyalty off") << false << true << false << qint64(10) << false << false << QString() << 484;
        // Here the 10 points are present but earning is off, so the block appears with the
        // promotions card alone.
        QTest::newRow("no points earned here")
            << true << false << false << qint64(10) << true << false << QString() << 484;
        // Points above zero read with a plus sign and grouped thousands; zero, in the next row,
        // reads as a bare 0.
        QTest::newRow("anonymous guest") << true << true << false << qint64(1500) << true << true << u"+ 1 500"_s
                                         << 484;
        QTest::newRow("guest, nothing yet") << true << true << true << qint64(0) << true << true << u"0"_s << 484;
        // The points caption wraps onto two lines here, the promotions caption does not.
        QTest::newRow("anonymous guest, narrow column")
            << true << true << false << qint64(1500) << true << true << u"+ 1 500"_s << 400;
    }

    void cardsFollowTheLoyalty()
    {
        QFETCH(bool, loyaltyEnabled);
        QFETCH(bool, bonusEarnEnabled);
        QFETCH(bool, client);
        QFETCH(qint64, earned);
        QFETCH(bool, blockShown);
        QFETCH(bool, pointsShown);
        QFETCH(QString, pointsText);
        QFETCH(int, width);
        OrderTestEnv env;
        Order o;
        o.loyalty.loyaltyEnabled = loyaltyEnabled;
        o.loyalty.bonusEarnEnabled = bonusEarnEnabled;
        o.loyalty.orderPointsEarned = earned;
        o.loyalty.promotionsApplied = 2;
        // Presence is what counts: a Client without any details filled in already makes the guest
        // a known one and changes the caption of the points card.
        if (client)
            o.client = Client{};
        OrderTestEnv::setOrder(o);
        WidgetOrder order;
        order.resize(width, 768);
        order.show();
        QVERIFY(QTest::qWaitForWindowExposed(&order));

        WidgetOrderPromotions *block = order.promotions();
        QCOMPARE(block->isVisible(), blockShown);
        if (!blockShown)
            return;
        QCOMPARE(block->pointsCard()->isVisible(), pointsShown);
        QCOMPARE(block->promotionsCount()->text(), u"2"_s);
        if (!pointsShown) {
            // The promotions card takes the whole row.
            QTRY_COMPARE(block->promotionsCard()->width(), block->contentsRect().width());
            return;
        }
        QCOMPARE(block->pointsCounter()->text(), pointsText);
        const AppTranslates caption =
            client ? AppTranslates::orderFutureBonuses : AppTranslates::orderFutureBonusesAnonym;
        QCOMPARE(block->pointsCard()->caption()->text(), AppTranslatesText::toUpperCaseIfDefault(caption));
        // The number fits its card under the caption.
        QTRY_VERIFY(block->pointsCounter()->geometry().bottom() < block->pointsCard()->height());
        QVERIFY(block->pointsCounter()->geometry().top() > block->pointsCard()->caption()->geometry().bottom());
        // Side by side, both numbers are set in one size, even when one caption wraps.
        QCOMPARE(block->pointsCounter()->textStyle().fontSize, block->promotionsCount()->textStyle().fontSize);
    }

    void cardTextsReadOnTheirCards_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<ColorTheme>("theme");
        QTest::addColumn<qint64>("count");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
            for (const ColorTheme theme : {ColorTheme::light, ColorTheme::dark})
                for (const qint64 count : {qint64(0), qint64(5)})
                    QTest::addRow("%s, %s, %lld", qPrintable(preset), theme == ColorTheme::dark ? "dark" : "light",
                                  count)
                        << preset << theme << count;
    }

    // The shipped brand colours the lit points card with the colour the
    // configuration also names for its text: the text must still read.
    void cardTextsReadOnTheirCards()
    {
        QFETCH(QString, preset);
        QFETCH(ColorTheme, theme);
        QFETCH(qint64, count);
        OrderTestEnv env(preset, theme);
        Order o;
        o.loyalty.loyaltyEnabled = true;
        o.loyalty.bonusEarnEnabled = true;
        o.loyalty.orderPointsEarned = count;
        o.loyalty.promotionsApplied = count;
        // The block is given its order directly, without a context or a window, since the caption
        // and background colours can be read before anything is painted. The counts 0 and 5 cover
        // cards with nothing to report and with something.
        WidgetOrderPromotions block;
        block.setOrder(o);
        for (WidgetOrderCard *card : {block.promotionsCard(), block.pointsCard()})
            QVERIFY2(OrderStyle::contrast(card->caption()->color(), card->background()) >= 3.0,
                     qPrintable(card->objectName()));
    }

    // The gallery's order and payment states build and draw on the square
    // panel (where the column is narrowest) in every preset.
    void galleryStatesRender_data()
    {
        QTest::addColumn<QString>("preset");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
            QTest::newRow(qPrintable(preset)) << preset;
    }

    void galleryStatesRender()
    {
        QFETCH(QString, preset);
        OrderTestEnv env;
        ServiceLocator::instance().registerLazySingleton<ServiceDisplayScale>(
            [] { return std::make_shared<ServiceDisplayScale>(); });
        // Has to run before stateNames(), which lists what has been registered.
        Gallery::registerAll();
        QStringList ours;
        for (const QString &name : Gallery::stateNames())
            if (name.startsWith(u"order_"_s) || name.startsWith(u"payment_"_s))
                ours << name;
        // The loop below would pass on an empty list. These two names make sure that both groups
        // were registered and that the prefixes still match them.
        QVERIFY(ours.contains(u"order_long"_s));
        QVERIFY(ours.contains(u"payment_paid_client"_s));
        for (const QString &name : std::as_const(ours)) {
            // One size is rendered here, but each of these states must be offered at all the
            // gallery's screen sizes.
            QCOMPARE(Gallery::sizesOf(name), Gallery::screenSizes());
            const QImage image = Gallery::render(name, {preset, u"dark"_s, QSize(1080, 1080)});
            QVERIFY2(!image.isNull(), qPrintable(name));
            // The image is measured in device pixels: at a ratio of 2, a 1080 x 1080 screen gives
            // 2160 x 2160.
            QCOMPARE(image.size(), QSize(1080, 1080) * image.devicePixelRatio());
        }
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// at the end, after the class is complete.
QTEST_MAIN(TestWidgetOrder)
#include "test_widget_order.moc"
