#pragma once

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <utility>

// For a widget painted again on every frame of a slide beneath it while its
// own look stays the same: `draw` paints into `cache` only when the cache is
// empty (cleared on a change of look) or the widget's size or pixel ratio
// changed; each paint after that is one copy.
template <typename Draw> void paintOnce(QWidget &widget, QPixmap &cache, Draw &&draw)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (cache.isNull() || cache.size() != pixels || !qFuzzyCompare(cache.devicePixelRatio(), ratio)) {
        QPixmap drawn(pixels);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        std::forward<Draw>(draw)(painter);
        painter.end();
        cache = std::move(drawn);
    }
    QPainter(&widget).drawPixmap(0, 0, cache);
}
