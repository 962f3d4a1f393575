// What the guest is shown as changed between two contexts: every kind of
// change, and the cases where nothing may be marked.

#include "order_test_env.h"

#include "views/order/order_diff.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace OrderMake;

// Lets these types travel through the QTest data table, where addColumn() and QFETCH() work by
// meta type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Order)
Q_DECLARE_METATYPE(OrderDiff::Removed)
Q_DECLARE_METATYPE(QList<OrderDiff::Removed>)

namespace {

// The number is always 17, so two orders made here differ only in id and positions unless a row
// edits them afterwards.
Order make(const QString &id, QList<OrderItem> items)
{
    Order order;
    order.id = id;
    order.number = 17;
    order.orderItems = std::move(items);
    return order;
}

OrderItem soup()
{
    return position(product(u"Суп дня"_s, "1", "350"));
}

// Comes with one modifier, so a row can either change it through modifiers[0] or append a second.
OrderItem pizza()
{
    return position(product(u"Пицца Маргарита [большая]"_s, "1", "690"), {modifier(u"Сырный бортик"_s, "1", "120")});
}

OrderItem lemonade()
{
    return position(product(u"Лимонад"_s, "2", "180"));
}

OrderItem halves()
{
    return pair(product(u"Половина: Пепперони"_s, "1", "450"), product(u"Половина: Гавайская"_s, "1", "440"));
}

// Shared by the orders that count as one order seen at two moments; the diff is expected to
// compare positions only when the ids match.
const QString kId = u"4d2c1a30-0000-4000-8000-000000000017"_s;

} // namespace

// Each row gives two orders and the whole expected diff. `added` and `changed` hold indexes into
// the new order. `oldIndexOf` has one entry per new position: its index in the old order, or -1
// when it has no counterpart. Each entry of `removed` pairs an index in the old order with the
// place in the new order where the position would have stood.
class TestOrderDiff final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void diffOfTwoContexts_data()
    {
        QTest::addColumn<Order>("before");
        QTest::addColumn<Order>("after");
        QTest::addColumn<QList<int>>("added");
        QTest::addColumn<QList<int>>("changed");
        QTest::addColumn<QList<OrderDiff::Removed>>("removed");
        QTest::addColumn<QList<int>>("oldIndexOf");

        const Order base = make(kId, {soup(), pizza(), lemonade()});
        using R = QList<OrderDiff::Removed>;

        QTest::newRow("same order re-sent unchanged")
            << base << base << QList<int>{} << QList<int>{} << R{} << QList<int>{0, 1, 2};
        // The new fourth position has no counterpart, so its entry in `oldIndexOf` is -1 and the
        // first three keep 0, 1, 2.
        QTest::newRow("added at the end") << base << make(kId, {soup(), pizza(), lemonade(), halves()}) << QList<int>{3}
                                          << QList<int>{} << R{} << QList<int>{0, 1, 2, -1};
        QTest::newRow("added in the middle shifts nothing else")
            << base << make(kId, {soup(), halves(), pizza(), lemonade()}) << QList<int>{1} << QList<int>{} << R{}
            << QList<int>{0, -1, 1, 2};
        {
            // A copy, so the edit leaves `base` as it was for this row and those that follow.
            Order after = base;
            after.orderItems[2].primary.quantity = dec("3");
            QTest::newRow("changed quantity")
                << base << after << QList<int>{} << QList<int>{2} << R{} << QList<int>{0, 1, 2};
        }
        {
            Order after = base;
            // A modifier is part of its position: adding one marks the pizza at index 1 as changed
            // and does not count as an added position.
            after.orderItems[1].modifiers.append(modifier(u"Халапеньо"_s, "1", "60"));
            QTest::newRow("modifier added")
                << base << after << QList<int>{} << QList<int>{1} << R{} << QList<int>{0, 1, 2};
        }
        {
            Order after = base;
            after.orderItems[1].modifiers[0].quantity = dec("2");
            QTest::newRow("modifier quantity changed")
                << base << after << QList<int>{} << QList<int>{1} << R{} << QList<int>{0, 1, 2};
        }
        {
            Order after = base;
            after.orderItems[0].primary.price = dec("320");
            QTest::newRow("changed price")
                << base << after << QList<int>{} << QList<int>{0} << R{} << QList<int>{0, 1, 2};
        }
        {
            Order before = make(kId, {halves()});
            Order after = before;
            // Changes inside the second product count for the whole position, which is still
            // matched with its old self at index 0.
            after.orderItems[0].secondary->modifiers.append(modifier(u"Ананас"_s, "2", "35"));
            QTest::newRow("modifier of the second half")
                << before << after << QList<int>{} << QList<int>{0} << R{} << QList<int>{0};
        }
        // The pizza had old index 1 and would now stand before new index 1, the lemonade, hence
        // {1, 1}.
        QTest::newRow("removed in the middle")
            << base << make(kId, {soup(), lemonade()}) << QList<int>{} << QList<int>{} << R{{1, 1}} << QList<int>{0, 2};
        QTest::newRow("removed first") << base << make(kId, {pizza(), lemonade()}) << QList<int>{} << QList<int>{}
                                       << R{{0, 0}} << QList<int>{1, 2};
        // The place may equal the size of the new order: 2 here means after the last of the two
        // positions left.
        QTest::newRow("removed last") << base << make(kId, {soup(), pizza()}) << QList<int>{} << QList<int>{}
                                      << R{{2, 2}} << QList<int>{0, 1};
        // With no neighbor left to stand after, all three removed positions get place 0 and keep
        // their old order.
        QTest::newRow("everything removed")
            << base << make(kId, {}) << QList<int>{} << QList<int>{} << R{{0, 0}, {1, 0}, {2, 0}} << QList<int>{};
        // The removed pizza is placed right after the soup, at 1, and so ahead of the halves that
        // were added at that same index.
        QTest::newRow("a product swapped for another is one gone, one new")
            << base << make(kId, {soup(), halves(), lemonade()}) << QList<int>{1} << QList<int>{} << R{{1, 1}}
            << QList<int>{0, -1, 2};
        {
            // Two lemonades: the second one's quantity changes, then the
            // first goes; each is known by its turn.
            const Order before = make(kId, {lemonade(), soup(), lemonade()});
            // The lemonades match in turn, first with first and second with second, so the new
            // quantity is reported at index 2 rather than as one position gone and another added.
            Order after = before;
            after.orderItems[2].primary.quantity = dec("5");
            QTest::newRow("the second of two of a kind changed")
                << before << after << QList<int>{} << QList<int>{2} << R{} << QList<int>{0, 1, 2};
            // The second goes; it stood right after the soup.
            QTest::newRow("one of two of a kind removed") << before << make(kId, {soup(), lemonade()}) << QList<int>{}
                                                          << QList<int>{} << R{{2, 1}} << QList<int>{1, 0};
        }
        {
            // After the edits the new order is soup, lemonade, halves. The soup changed at 0, the
            // halves are new at 2, and the pizza, old index 1, would stand after the soup at 1.
            Order after = make(kId, {soup(), pizza(), lemonade(), halves()});
            after.orderItems[0].primary.quantity = dec("2");
            after.orderItems.removeAt(1);
            QTest::newRow("added, changed and removed at once")
                << base << after << QList<int>{2} << QList<int>{0} << R{{1, 1}} << QList<int>{0, 2, -1};
        }
        {
            // The soup's quantity differs and the lemonade is gone, yet nothing is reported,
            // because the ids differ. `oldIndexOf` still has an entry for each new position, here
            // -1 twice.
            Order after = make(u"9a9a9a9a-0000-4000-8000-000000000018"_s, {soup(), pizza()});
            after.orderItems[0].primary.quantity = dec("4");
            QTest::newRow("another order id marks nothing")
                << base << after << QList<int>{} << QList<int>{} << R{} << QList<int>{-1, -1};
        }
        QTest::newRow("first order after start-up marks nothing")
            << Order() << base << QList<int>{} << QList<int>{} << R{} << QList<int>{-1, -1, -1};
        {
            // Two orders that both lack an id are not taken for the same order, so even the soup
            // found in both gets -1.
            Order after = make(QString(), {soup(), pizza(), lemonade(), halves()});
            QTest::newRow("orders without an id mark nothing") << make(QString(), {soup()}) << after << QList<int>{}
                                                               << QList<int>{} << R{} << QList<int>{-1, -1, -1, -1};
        }
        {
            // The order number and totals elsewhere change with the order;
            // no position changed.
            Order after = base;
            // The id stays the same, so the positions are still matched and `oldIndexOf` is filled
            // as for an unchanged order.
            after.number = 18;
            after.discountAmount = dec("100");
            QTest::newRow("only the order's own fields changed")
                << base << after << QList<int>{} << QList<int>{} << R{} << QList<int>{0, 1, 2};
        }
    }

    void diffOfTwoContexts()
    {
        QFETCH(Order, before);
        QFETCH(Order, after);
        QFETCH(QList<int>, added);
        QFETCH(QList<int>, changed);
        QFETCH(QList<OrderDiff::Removed>, removed);
        QFETCH(QList<int>, oldIndexOf);

        const OrderDiff diff = OrderDiff::between(before, after);
        QCOMPARE(diff.added, added);
        QCOMPARE(diff.changed, changed);
        // A failed QCOMPARE leaves the function, so the loop below cannot index past the end of
        // diff.removed. Comparing field by field also shows which of the two numbers is off.
        QCOMPARE(diff.removed.size(), removed.size());
        for (qsizetype i = 0; i < removed.size(); ++i) {
            QCOMPARE(diff.removed[i].oldIndex, removed[i].oldIndex);
            QCOMPARE(diff.removed[i].before, removed[i].before);
        }
        QCOMPARE(diff.oldIndexOf, oldIndexOf);
        // Unmatched entries in `oldIndexOf` do not count: for another order's id they are all -1
        // and the diff is still empty.
        QCOMPARE(diff.isEmpty(), added.isEmpty() && changed.isEmpty() && removed.isEmpty());
        // highlighted() has to return added and changed positions in ascending order. With 2 added
        // and 0 changed the joined list is {2, 0}, so it is sorted to {0, 2} before comparing.
        // Removed positions have no index in the new order and are left out.
        QList<int> highlighted = added + changed;
        std::sort(highlighted.begin(), highlighted.end());
        QCOMPARE(diff.highlighted(), highlighted);
    }
};

QTEST_MAIN(TestOrderDiff)
#include "test_order_diff.moc"
