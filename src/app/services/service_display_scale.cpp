#include "app/services/service_display_scale.h"

#include "support/libs/logger/logger.h"

#include <QObject>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString sizeText(const QSizeF &size)
{
    return u"Size(%1, %2)"_s.arg(number(size.width()), number(size.height()));
}

} // namespace

ServiceDisplayScale::~ServiceDisplayScale()
{
    if (s_registered == this)
        s_registered = nullptr;
}

void ServiceDisplayScale::init(QSizeF logicalSize, qreal devicePixelRatio, bool mounted)
{
    if (!mounted) {
        logE(u"Error init context is Null or not mounted"_s);
        return;
    }
    // A window that is not laid out yet (or minimised) has no size; dividing
    // by it would make every length zero or infinite. Keep the last factors.
    if (!(logicalSize.width() > 0) || !(logicalSize.height() > 0) || !(devicePixelRatio > 0)
        || !std::isfinite(logicalSize.width()) || !std::isfinite(logicalSize.height())
        || !std::isfinite(devicePixelRatio)) {
        logE(u"Error init window is empty w[%1] h[%2] ratio[%3]; scale factors unchanged"_s.arg(
            number(logicalSize.width()), number(logicalSize.height()), number(devicePixelRatio)));
        return;
    }

    const double physicalWidth = logicalSize.width() * devicePixelRatio;
    const double physicalHeight = logicalSize.height() * devicePixelRatio;
    logI(u"Display size h["_s + number(physicalHeight) + u"] w["_s + number(physicalWidth) + u"]"_s);

    const QSizeF design = _getDefaultSize(physicalWidth, physicalHeight);
    m_defaultSize = QSizeF(design.width() * devicePixelRatio, design.height() * devicePixelRatio);
    logI(u"Default size "_s + sizeText(m_defaultSize));

    m_widthFactor = physicalWidth / m_defaultSize.width();
    m_heightFactor = physicalHeight / m_defaultSize.height();
    m_fontFactor = m_widthFactor < m_heightFactor ? m_widthFactor : m_heightFactor;
    logI(u"ScaleFactor in app w["_s + number(m_widthFactor) + u"] h["_s + number(m_heightFactor) + u"] fs["_s
         + number(m_fontFactor) + u"]"_s);

    _notifyListeners();
}

QSizeF ServiceDisplayScale::_getDefaultSize(double physicalWidth, double physicalHeight)
{
    const double r = physicalWidth / physicalHeight;
    // Only a window strictly nearer to square takes the square design; a tie
    // goes to 4:3.
    if (std::abs(r - 1) < std::abs(r - 1.3333333333333333))
        return kSquareDesignSize;
    return kWideDesignSize;
}

void ServiceDisplayScale::addListener(QObject *owner, std::function<void()> callback)
{
    if (!owner || !callback)
        return;
    pruneDestroyed();
    for (Listener &l : m_listeners) {
        if (l.owner == owner) {
            l.callback = std::move(callback);
            return;
        }
    }
    m_listeners.append(Listener{m_nextListenerId++, owner, std::move(callback)});
}

void ServiceDisplayScale::removeListener(QObject *owner)
{
    m_listeners.removeIf([owner](const Listener &l) { return l.owner.isNull() || l.owner == owner; });
}

qsizetype ServiceDisplayScale::listenerCount() const
{
    return std::count_if(m_listeners.cbegin(), m_listeners.cend(),
                         [](const Listener &l) { return !l.owner.isNull(); });
}

void ServiceDisplayScale::pruneDestroyed()
{
    m_listeners.removeIf([](const Listener &l) { return l.owner.isNull(); });
}

void ServiceDisplayScale::_notifyListeners()
{
    // A listener may rebuild a screen that removes or adds listeners (or
    // deletes another screen): walk a copy and call only entries that are
    // still registered and whose owner still lives.
    const QList<Listener> snapshot = m_listeners;
    for (const Listener &l : snapshot) {
        if (l.owner.isNull())
            continue;
        const auto current = std::find_if(m_listeners.cbegin(), m_listeners.cend(),
                                          [&l](const Listener &c) { return c.id == l.id; });
        if (current == m_listeners.cend())
            continue;
        // A copy: the call may change the list under the iterator.
        const std::function<void()> callback = current->callback;
        callback();
    }
    pruneDestroyed();
}
