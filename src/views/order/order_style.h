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
// The least contrast a text of `designPixels` needs to read: 4.5, or 3 for
// large text (24 design pixels and more). The design's size, not the drawn
// one, so a colour is the same on every screen.
double leastContrast(double designPixels);
// The design size of a style textSwitch scaled to the window.
double designPixels(const TextStyle &style);
// `preferred` when it reads on `background` at `designPixels`
// (leastContrast); else the same hue made lighter or darker just enough
// (UtilsContrast::readable), so a brand colour stays the brand's.
QColor readableOn(const QColor &background, const QColor &preferred, double designPixels);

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
