#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QString>
#include <QtGlobal>

#include <functional>

// Makes every price cell of the order list as wide as the widest one, so the
// prices line up in one column.
//
// The widths are worked out from the texts with the fonts' metrics before
// the list is laid out, for every cell the list builds: second products,
// modifiers of the primary product and rows scrolled out of view included.
// Waiting for the cells to report their widths after they are drawn would
// leave the column ragged whenever some cell is never drawn.
//
//     controller.reset();
//     controller.expectedCount = cells.size();
//     for (const auto &cell : cells)
//         controller.measure(cell.amount, cell.style); // the last one completes
class WidgetOrderItemPriceWidthController final
{
    Q_DISABLE_COPY_MOVE(WidgetOrderItemPriceWidthController)
public:
    // The least width of a price cell until the column is known (.w).
    static constexpr double kMinCellWidth = 70;

    WidgetOrderItemPriceWidthController() = default;

    double maxWidth = 0;
    int expectedCount = 0;
    int measuredCount = 0;
    bool isComplete = false;
    // Runs once, when the last expected width arrives.
    std::function<void()> onComplete;

    // One cell's width. Ignored once complete; completes, logs the column
    // width and runs onComplete when it is the last one expected.
    void checkWidth(double width);
    // The width of a cell showing `amount` and the currency sign in `style`.
    void measure(const QString &amount, const TextStyle &style);
    // Back to the start: nothing measured, nothing expected.
    void reset();

    // The least width of every price cell now: the widest measured once the
    // column is complete, else 70.w.
    double cellWidth() const;
};
