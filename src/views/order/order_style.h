#pragma once

#include "app/libs/ornelo_core/models/design_config.h"
#include "app/models/app_context.h"

#include <QColor>
#include <QString>

// The looks the order column shares between its parts (list, cards, summary,
// payment dialog). Each is chosen per preset on every call, so a design
// change needs only a rebuild.
namespace OrderStyle {

// The order shown: the current context's, or an empty order when no context
// or no order is held (or no context service is registered, a view tested
// on its own).
const Order &currentOrder();

// What the column is drawn on: the order layout's screen background.
QColor background();
// Names, quantities, headings and the currency sign drawn on the background.
QColor text();
// The order title band and what is written on it.
QColor brand();
QColor onBrand();
// The amount of a product's price cell.
QColor productAmount();
// The amount of a modifier's price cell; a free modifier is muted.
QColor modifierAmount(bool positive);
// What lies behind a position the cashier just added or changed, at its
// strongest: the preset's accent, faint enough for every text to stay
// readable on it.
QColor changeHighlight();

// Product names, quantities and prices.
TextStyle rowStyle();
// Modifier names, quantities and prices, and the modifier heading.
TextStyle modifierStyle();
// The order title.
TextStyle titleStyle();

// Left and right padding of everything in the column.
double sidePadding();
// Corner radius of the column's cards: none in the modern preset, else the
// design's rounded_card (16 when not set), scaled by f.
double cardRadius();

// The contrast ratio of two colours (1 to 21), as accessibility guidelines
// measure it.
double contrast(const QColor &a, const QColor &b);
// The least contrast a text of `pixelSize` needs to read: 4.5, or 3 for
// large text (24 px and more).
double leastContrast(double pixelSize);
// `preferred` when it reads on `background` at `pixelSize` (leastContrast);
// else whichever of the preset's dark and light text roles reads better
// there, or plain black or white where neither does. A brand may colour a
// card with what the preset writes on it.
QColor readableOn(const QColor &background, const QColor &preferred, double pixelSize);

// `style` with its weight axis set to `weight` (the last axis value wins).
TextStyle withWeight(TextStyle style, double weight);
// `style` drawn in `color`.
TextStyle withColor(TextStyle style, const QColor &color);

// A product name as the guest reads it: every bracketed part ("[большая]",
// "[id:12]") taken out together with the spaces around it, one space left
// where it stood, the ends trimmed, then upper-cased if that is the design's
// default. Пицца [большая] Маргарита -> ПИЦЦА МАРГАРИТА.
QString productName(const QString &name);

} // namespace OrderStyle
