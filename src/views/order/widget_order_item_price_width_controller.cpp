/*
 * Collects text widths until the expected number has arrived, then fixes the largest as the column
 * width and notifies the owner. expectedCount has to be set after reset() and before the first
 * measurement, because completion is tested by equality.
 */
#include "views/order/widget_order_item_price_width_controller.h"

#include "app/libs/extensions/extensions.h"
#include "support/libs/logger/logger.h"
#include "views/order/widget_order_item_price_cell.h"

using namespace Qt::StringLiterals;

void WidgetOrderItemPriceWidthController::checkWidth(double width)
{
    if (isComplete)
        return;
    ++measuredCount;
    if (width > maxWidth)
        maxWidth = width;
    if (measuredCount != expectedCount)
        return;
    // Set before the callback, so that cellWidth() called from it already returns the measured
    // maximum.
    isComplete = true;
    logI(u"Orders fullCreated maxWidth["_s + (maxWidth == 0 ? u"null"_s : QString::number(maxWidth)) + u"]"_s);
    if (onComplete)
        onComplete();
}

void WidgetOrderItemPriceWidthController::measure(const QString &amount, const TextStyle &style)
{
    checkWidth(WidgetOrderItemPriceCell::textWidth(amount, style));
}

void WidgetOrderItemPriceWidthController::reset()
{
    maxWidth = 0;
    expectedCount = 0;
    measuredCount = 0;
    isComplete = false;
}

double WidgetOrderItemPriceWidthController::cellWidth() const
{
    if (isComplete && maxWidth != 0)
        return maxWidth;
    return NumExtensions::w(kMinCellWidth);
}
