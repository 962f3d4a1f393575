/*
 * Reads loose yes/no values, finds design settings and asset files, measures and draws text
 * labels, and holds a busy flag around asynchronous work. The functions keep no state of their
 * own: the design and asset lookups ask the ServiceLocator on each call and have a fallback for
 * when the service is not registered. Label drawing takes font, colour and line step from the
 * caller, who can get the step from lineHeight() or paintedLineHeight().
 */
#include "views/widgets/designed/widget_extensions.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_assets.h"
#include "support/app/service_locator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

std::optional<bool> asBool(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String: {
        const QString text = value.toString().toLower();
        if (text == "true"_L1 || text == "1"_L1 || text == "yes"_L1 || text == "on"_L1)
            return true;
        if (text == "false"_L1 || text == "0"_L1 || text == "no"_L1 || text == "off"_L1)
            return false;
        return std::nullopt;
    }
    // Compared exactly, so 1.0 counts as true but 0.5 or 2 is no answer at all.
    case QJsonValue::Double:
        if (value.toDouble() == 1)
            return true;
        if (value.toDouble() == 0)
            return false;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<bool> asBool(const QVariant &value)
{
    // Through the JSON form so that both readings are one rule. A QVariant
    // holding a QJsonValue converts to itself.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return asBool(QJsonValue::fromVariant(value));
}

QMargins allDynamic(double designPixels)
{
    // Each axis is rounded once and used for both of its sides, so opposite margins stay equal.
    const int horizontal = qRound(NumExtensions::w(designPixels));
    const int vertical = qRound(NumExtensions::h(designPixels));
    return {horizontal, vertical, horizontal, vertical};
}

namespace DesignedDetail {

const DesignConfig &designConfig()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ServiceOrneloDesign>() ? locator.get<ServiceOrneloDesign>().designConfig()
                                                       : ServiceOrneloDesign::defaultDesignConfig();
}

QString assetFile(const QString &path)
{
    if (path.startsWith(u':') || path.startsWith(u'/'))
        return path;
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ServiceAssets>())
        return locator.get<ServiceAssets>().assetFilePath(path);
    return u":/"_s + path;
}

double lineHeight(const TextStyle &style, const QFont &font)
{
    // The factor needs a font sized in pixels, as pixelSize() is -1 for one sized in points. A
    // factor of 1.2 at 20 px gives 24; a factor of zero or less counts as none.
    if (style.height && *style.height > 0)
        return *style.height * font.pixelSize();
    return QFontMetricsF(font).height();
}

double paintedLineHeight(const TextStyle &style, const QFont &font)
{
    const QFontMetricsF metrics(font);
    return std::max(lineHeight(style, font), metrics.ascent() + metrics.descent());
}

QColor styleColor(const TextStyle &style, const QColor &fallback)
{
    return style.color.value_or(fallback);
}

double labelWidth(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

void drawCenteredLabel(QPainter &painter, const QRectF &box, const QString &text, const QFont &font,
                       const QColor &color, int maxLines, double lineStep)
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    if (maxLines != 1 && metrics.horizontalAdvance(text) > box.width()) {
        // Word-wrapped lines, as many as the box holds; the last one elided.
        QTextLayout layout(text, font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        // This also keeps the division below away from a zero or negative step.
        if (lineStep <= 0)
            lineStep = metrics.lineSpacing();
        // A box 50 high with a step of 20 holds two lines; one lower than a single step still gets
        // one.
        int fit = std::max(1, int(box.height() / lineStep));
        if (maxLines > 0)
            fit = std::min(fit, maxLines);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's text range is read, as it decides where the
            // line breaks.
            line.setLineWidth(box.width());
            // The last line allowed takes all the remaining text, not just its own part, so that
            // eliding shows "…" exactly when something is left over.
            if (lines.size() == fit - 1) {
                lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, box.width());
                break;
            }
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // Centres the block of lines: two lines of 20 around a centre of 25 start at 5 and 25.
        const double top = box.center().y() - lineStep * lines.size() / 2;
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter.drawText(QRectF(box.left(), top + lineStep * i, box.width(), lineStep), Qt::AlignCenter, lines[i]);
    } else {
        painter.drawText(box, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, box.width()));
    }
    painter.restore();
}

} // namespace DesignedDetail

// The parameters are taken by value so that they live in the coroutine's frame: the action and its
// captures must outlast the suspension, when the caller's own copies may be gone.
QCoro::Task<void> runBusyGuarded(QPointer<QObject> owner, std::function<void(bool)> setBusy,
                                 std::function<QCoro::Task<void>()> action)
{
    setBusy(true);
    try {
        co_await action();
    } catch (...) {
        // Checked after the await, since the owner can be destroyed while the action is suspended
        // and setBusy may reach into it.
        if (owner)
            setBusy(false);
        throw;
    }
    if (owner)
        setBusy(false);
}
