#include "views/order/order_diff.h"

#include <QHash>

#include <algorithm>

namespace {

// Both product names: a position of two halves is known by the pair.
QString identity(const OrderItem &item)
{
    QString key = item.primary.name;
    if (item.secondary && !item.secondary->isEmpty()) {
        key += QChar(0x1f);
        key += item.secondary->name;
    }
    return key;
}

// The key of each position: its names and its turn among positions of the
// same names.
QList<std::pair<QString, int>> keys(const QList<OrderItem> &items)
{
    QList<std::pair<QString, int>> out;
    out.reserve(items.size());
    QHash<QString, int> seen;
    for (const OrderItem &item : items) {
        QString name = identity(item);
        const int turn = seen[name]++;
        out.append({std::move(name), turn});
    }
    return out;
}

} // namespace

QList<int> OrderDiff::highlighted() const
{
    QList<int> out = added + changed;
    std::sort(out.begin(), out.end());
    return out;
}

OrderDiff OrderDiff::between(const Order &before, const Order &after)
{
    OrderDiff diff;
    const int count = int(after.orderItems.size());
    diff.oldIndexOf.fill(-1, count);
    if (before.id.isEmpty() || before.id != after.id)
        return diff;

    const QList<std::pair<QString, int>> oldKeys = keys(before.orderItems);
    const QList<std::pair<QString, int>> newKeys = keys(after.orderItems);
    QHash<std::pair<QString, int>, int> oldAt;
    for (int i = 0; i < int(oldKeys.size()); ++i)
        oldAt.insert(oldKeys[i], i);

    QList<int> newIndexOf(before.orderItems.size(), -1);
    for (int i = 0; i < count; ++i) {
        const auto found = oldAt.constFind(newKeys[i]);
        if (found == oldAt.cend()) {
            diff.added.append(i);
            continue;
        }
        diff.oldIndexOf[i] = *found;
        newIndexOf[*found] = i;
        // Same names: whatever else differs is a quantity, a modifier or a
        // price the cashier changed.
        if (!(before.orderItems[*found] == after.orderItems[i]))
            diff.changed.append(i);
    }

    // A gone position stands where it stood: after the new place of the
    // nearest position above it that is still there.
    int place = 0;
    for (int k = 0; k < int(newIndexOf.size()); ++k) {
        if (newIndexOf[k] >= 0)
            place = newIndexOf[k] + 1;
        else
            diff.removed.append({k, place});
    }
    return diff;
}
