#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <type_traits>

class DesignConfig;
class QColor;
class QFont;
class QPainter;
class QRectF;
struct TextStyle;

// The loose reading of a yes/no value written by people: configuration files
// and the staff's settings say "YES", "off", 1 or true and mean the same.
//   - nothing gives nothing, a bool gives itself;
//   - a text, lower-cased but not trimmed: "true", "1", "yes", "on" give true,
//     "false", "0", "no", "off" give false, any other text nothing;
//   - a number gives true when it is 1, false when it is 0, else nothing;
//   - anything else (lists, objects, null) gives nothing.
std::optional<bool> asBool(const QJsonValue &value);
std::optional<bool> asBool(const QVariant &value);

// The same padding on every side: left and right scaled by w, top and bottom
// by h. `designPixels` is in design pixels.
QMargins allDynamic(double designPixels);

// Runs a button's tap action with its busy flag set, so a second tap while
// the action runs does nothing. The flag is cleared when the action ends or
// throws, unless the owner was destroyed meanwhile; the error goes on.
QCoro::Task<void> runBusyGuarded(QPointer<QObject> owner, std::function<void(bool)> setBusy,
                                 std::function<QCoro::Task<void>()> action);

// The rebuild that follows asynchronous work, when the widget may have been
// destroyed while the work ran:
//
//     QPointer<WidgetFoo> self(this);
//     const auto answer = co_await fetch();
//     setStateIfMounted(self, [&](WidgetFoo &w) { w.m_answer = answer; });
//
// Runs `update` (taking the widget, or nothing) and then the widget's
// rebuild() when it still exists; otherwise does nothing. Returns whether it
// ran.
template <class W> bool setStateIfMounted(const QPointer<W> &widget)
{
    if (!widget)
        return false;
    widget->rebuild();
    return true;
}

template <class W, class F> bool setStateIfMounted(const QPointer<W> &widget, F &&update)
{
    if (!widget)
        return false;
    if constexpr (std::is_invocable_v<F, W &>)
        std::invoke(std::forward<F>(update), *widget);
    else
        std::invoke(std::forward<F>(update));
    widget->rebuild();
    return true;
}

namespace DesignedDetail {

// The active design configuration; the default one when no design service is
// registered (a control tested on its own).
const DesignConfig &designConfig();

// The file an asset path ("assets/icons/close.32.svg") is read from: through
// the asset catalogue's base when it is registered, else the compiled-in
// resources. Resource (":/...") and absolute paths are used as they are.
QString assetFile(const QString &path);

// The line box of a text style: its height factor times the font's pixel
// size, or the font's own height when the style has none.
double lineHeight(const TextStyle &style, const QFont &font);

// How tall a single line of `style` must be drawn so that no glyph is cut:
// the line box, or the font's ascent plus descent where a tight line height
// (0.8 and the like) would cut Cyrillic capitals and descenders.
double paintedLineHeight(const TextStyle &style, const QFont &font);

// The colour of a text style when it has one, else `fallback`.
QColor styleColor(const TextStyle &style, const QColor &fallback);

// A label centred in `box`: on one line when it fits, else word-wrapped with
// lines `lineStep` apart (the font's line spacing when 0), and elided with "…"
// when it still does not fit (or `maxLines` is 1).
void drawCenteredLabel(QPainter &painter, const QRectF &box, const QString &text, const QFont &font,
                       const QColor &color, int maxLines = 0, double lineStep = 0);
// The width the label needs on one line.
double labelWidth(const QString &text, const QFont &font);

} // namespace DesignedDetail
