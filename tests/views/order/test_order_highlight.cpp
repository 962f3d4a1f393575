// The order list shows the guest what the cashier changed: a new or changed
// position is highlighted, then the highlight ends; a removed one fades out
// where it stood, then goes; the list brings the change into view; and
// nothing is marked for another order, an order re-sent unchanged, or a
// rebuild with highlighting off.

#include "order_test_env.h"

#include "views/order/order_style.h"
#include "views/order/widget_order.h"
#include "views/order/widget_order_item.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace OrderMake;

Q_DECLARE_METATYPE(Order)

namespace {

const QString kId = u"4d2c1a30-0000-4000-8000-000000004521"_s;

Order order30()
{
    Order order = longOrder(0);
    order.id = kId;
    return order;
}

QList<int> highlightedRows(const WidgetOrder &order)
{
    QList<int> out;
    for (qsizetype i = 0; i < order.rows().size(); ++i)
        if (order.rows()[i]->highlight() > 0)
            out.append(int(i));
    return out;
}

// The colour the guest sees at the left edge of a position, in the list's
// side padding where no text is drawn.
QColor edgeOf(WidgetOrder &order, const QWidget *row)
{
    const QPoint at = row->parentWidget()->mapTo(&order, QPoint(1, row->y() + row->height() / 2));
    return order.grab().toImage().pixelColor(at * order.devicePixelRatioF());
}

bool inView(const WidgetOrder &order, const QWidget *row)
{
    const QRect area(row->mapTo(order.list()->viewport(), QPoint(0, 0)), row->size());
    return order.list()->viewport()->rect().contains(area);
}

struct Shown {
    OrderTestEnv env;
    WidgetOrder order;
    explicit Shown(const Order &first = order30())
    {
        OrderTestEnv::setOrder(first);
        order.rebuild();
        order.resize(484, 768);
        order.show();
        ok = QTest::qWaitForWindowExposed(&order);
    }
    void next(const Order &value)
    {
        OrderTestEnv::setOrder(value);
        order.rebuild();
    }
    bool ok = false;
};

} // namespace

class TestOrderHighlight final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void changedPositionIsHighlightedThenTheHighlightEnds()
    {
        Shown shown;
        QVERIFY(shown.ok);
        WidgetOrder &order = shown.order;
        QScrollBar *bar = order.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QVERIFY(highlightedRows(order).isEmpty());
        const QColor background = OrderStyle::background();
        WidgetOrderItem *row = order.rows()[2];
        QVERIFY(!inView(order, row));
        QCOMPARE(edgeOf(order, order.rows().last()), background);

        // The guest was looking at the end; the cashier changes the third
        // position's quantity.
        Order changed = order30();
        changed.orderItems[2].primary.quantity = dec("3");
        shown.next(changed);
        QCOMPARE(highlightedRows(order), QList<int>{2});
        QTRY_VERIFY_WITH_TIMEOUT(inView(order, row), 3000);
        QVERIFY(edgeOf(order, row) != background);

        QTRY_VERIFY_WITH_TIMEOUT(row->highlight() == 0, 4000);
        QCOMPARE(edgeOf(order, row), background);
        // The list stays where the change is.
        QVERIFY(inView(order, row));
    }

    void newAndChangedPositionsAreHighlighted_data()
    {
        QTest::addColumn<Order>("after");
        QTest::addColumn<QList<int>>("highlighted");
        QTest::addColumn<int>("inView");

        Order added = order30();
        added.orderItems.insert(4, position(product(u"Эспрессо"_s, "1", "150")));
        QTest::newRow("added in the middle") << added << QList<int>{4} << 4;
        Order modifiers = order30();
        modifiers.orderItems[1].modifiers.append(modifier(u"Лёд"_s, "1", "0"));
        Order price = modifiers;
        price.orderItems[20].primary.price = dec("1");
        QTest::newRow("modifier and price") << price << QList<int>{1, 20} << 20;
        Order end = order30();
        end.orderItems.append(position(product(u"Эспрессо"_s, "1", "150")));
        QTest::newRow("added at the end") << end << QList<int>{30} << 30;
    }

    void newAndChangedPositionsAreHighlighted()
    {
        QFETCH(Order, after);
        QFETCH(QList<int>, highlighted);
        QFETCH(int, inView);
        Shown shown;
        QVERIFY(shown.ok);
        QScrollBar *bar = shown.order.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        bar->setValue(0);
        shown.next(after);
        QCOMPARE(highlightedRows(shown.order), highlighted);
        QTRY_VERIFY_WITH_TIMEOUT(::inView(shown.order, shown.order.rows()[inView]), 3000);
        QVERIFY(shown.order.removedPositions().isEmpty());
    }

    void removedPositionsOutOfViewGoWithoutAPicture()
    {
        // The cashier replaces the whole order of 30 at once: only the rows
        // the guest could see are kept as fading pictures.
        Shown shown;
        QVERIFY(shown.ok);
        WidgetOrder &order = shown.order;
        QScrollBar *bar = order.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        const QRect viewport = order.list()->viewport()->rect();
        int seen = 0;
        for (const WidgetOrderItem *row : order.rows())
            seen += viewport.intersects(QRect(row->mapTo(order.list()->viewport(), QPoint(0, 0)), row->size()));
        QVERIFY(seen > 0 && seen < 30);

        Order renamed = order30();
        for (OrderItem &item : renamed.orderItems)
            item.primary.name += u" (new)"_s;
        shown.next(renamed);
        const qsizetype pictures = order.removedPositions().size();
        QVERIFY2(pictures > 0 && pictures <= seen, qPrintable(u"%1 of %2"_s.arg(pictures).arg(seen)));
    }

    void removedPositionFadesWhereItStoodThenGoes()
    {
        Shown shown;
        QVERIFY(shown.ok);
        WidgetOrder &order = shown.order;
        QScrollBar *bar = order.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        bar->setValue(0);
        QCoreApplication::processEvents();
        // Where the position after the removed one stands.
        const int nextAt = order.rows()[2]->y();

        Order fewer = order30();
        fewer.orderItems.removeAt(1);
        QElapsedTimer fading;
        fading.start();
        shown.next(fewer);
        QCOMPARE(order.rows().size(), 29);
        QVERIFY(highlightedRows(order).isEmpty());
        const QList<WidgetOrderRemovedPosition *> removed = order.removedPositions();
        QCOMPARE(removed.size(), 1);
        QPointer<WidgetOrderRemovedPosition> ghost = removed.first();
        // Where the position stood: between the first row and the one that
        // followed it, which stays where it was while the picture fades.
        QTRY_VERIFY(ghost->y() > order.rows()[0]->y() && ghost->y() < order.rows()[1]->y());
        QCOMPARE(order.rows()[1]->y(), nextAt);
        QTRY_VERIFY(ghost->opacity() < 1 && ghost->opacity() > 0);
        QVERIFY(::inView(order, ghost));

        QTRY_VERIFY_WITH_TIMEOUT(!ghost, 4000);
        // As long as a highlight lasts: the guest sees both kinds of change
        // for the same time. (An animation's first step may count up to a
        // frame from before it started.)
        QVERIFY2(fading.elapsed() >= WidgetOrderItem::kHighlightMs - 50, qPrintable(QString::number(fading.elapsed())));
        QVERIFY(order.removedPositions().isEmpty());
        // Then the gap closes.
        QTRY_VERIFY(order.rows()[1]->y() < nextAt);
    }

    void aHighlightFollowsItsPositionWhenTheListShifts()
    {
        Shown shown;
        QVERIFY(shown.ok);
        Order changed = order30();
        changed.orderItems[5].primary.quantity = dec("7");
        shown.next(changed);
        QCOMPARE(highlightedRows(shown.order), QList<int>{5});
        // A position put in at the top moves the changed one a row down:
        // its highlight goes with it, the new one has its own.
        Order more = changed;
        more.orderItems.prepend(position(product(u"Хлеб"_s, "1", "50")));
        shown.next(more);
        QCOMPARE(highlightedRows(shown.order), (QList<int>{0, 6}));
        QTRY_VERIFY_WITH_TIMEOUT(highlightedRows(shown.order).isEmpty(), 4000);
    }

    void nothingIsMarked_data()
    {
        QTest::addColumn<Order>("after");
        QTest::addColumn<bool>("highlighting");

        QTest::newRow("same order re-sent unchanged") << order30() << true;
        Order other = order30();
        other.id = u"9a9a9a9a-0000-4000-8000-000000004522"_s;
        other.orderItems[3].primary.quantity = dec("9");
        other.orderItems.removeAt(7);
        QTest::newRow("another order") << other << true;
        Order changed = order30();
        changed.orderItems[3].primary.quantity = dec("9");
        changed.orderItems.removeAt(7);
        QTest::newRow("highlighting off (catching up after the link was down)") << changed << false;
    }

    void nothingIsMarked()
    {
        QFETCH(Order, after);
        QFETCH(bool, highlighting);
        Shown shown;
        QVERIFY(shown.ok);
        shown.order.setHighlightChanges(highlighting);
        shown.next(after);
        QVERIFY(highlightedRows(shown.order).isEmpty());
        QVERIFY(shown.order.removedPositions().isEmpty());
        QCOMPARE(shown.order.rows().size(), after.orderItems.size());
        QCOMPARE(shown.order.rows()[3]->item(), after.orderItems[3]);
        // Taken as seen: the same context again marks nothing either.
        shown.order.setHighlightChanges(true);
        shown.order.rebuild();
        QVERIFY(highlightedRows(shown.order).isEmpty());
    }

    void aDesignChangeMarksNothing()
    {
        Shown shown;
        QVERIFY(shown.ok);
        di<ServiceOrneloDesign>().setDesignConfigType(u"modern"_s);
        shown.order.rebuild();
        di<ServiceOrneloDesign>().setDesignConfigColor(ColorTheme::dark);
        shown.order.rebuild();
        QVERIFY(highlightedRows(shown.order).isEmpty());
        QVERIFY(shown.order.removedPositions().isEmpty());
    }
};

QTEST_MAIN(TestOrderHighlight)
#include "test_order_highlight.moc"
