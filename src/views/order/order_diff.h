#pragma once

#include "app/models/app_context.h"

#include <QList>

// What changed in the list of positions from one context of an order to the
// next, so the guest can see it: the positions that are new, those whose
// quantity, modifiers or price changed, and those that are gone.
//
// The terminal gives positions no id, so a position is known by its product
// names (both halves for a position of two products) and, among positions of
// the same names, by its turn: the second "Лимонад" of the old order is the
// second "Лимонад" of the new one. A position whose product was swapped for
// another is therefore one gone and one new.
//
// Nothing counts as changed between two different orders (another order id),
// or when either order has no id: the terminal always gives an open order
// one, and without it the two cannot be told to be the same.
struct OrderDiff {
    // A position of the old order that is gone, and where it stood in the new
    // list: before the new position `before` (the new count: after the last).
    struct Removed {
        int oldIndex = 0;
        int before = 0;
        bool operator==(const Removed &) const = default;
    };

    // Indices in the new order, ascending.
    QList<int> added;
    QList<int> changed;
    // Ascending by oldIndex.
    QList<Removed> removed;
    // For each position of the new order, its index in the old one, or -1
    // when it is new (or the orders are not the same).
    QList<int> oldIndexOf;

    bool isEmpty() const { return added.isEmpty() && changed.isEmpty() && removed.isEmpty(); }
    // The new positions to highlight, added and changed, ascending.
    QList<int> highlighted() const;

    static OrderDiff between(const Order &before, const Order &after);
};
