#pragma once

#include <QEasingCurve>
#include <QPointF>
#include <QtGlobal>

#include <cmath>

// The arithmetic of the endless carousels (idle pictures, the promotions
// bar): page numbers grow without end and show item `page mod count`; a
// page in the middle of a slide counts as the one nearer to it.
namespace PagerSteps {

// A guest's swipe turns the page once it has moved this share of the width.
inline constexpr double kFlickShare = 0.15;

// The usual ease-in-out of touch interfaces: cubic-bezier(0.42, 0, 0.58, 1).
inline QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

inline int itemIndex(qint64 page, int count)
{
    if (count <= 0)
        return 0;
    const qint64 index = page % count;
    return int(index < 0 ? index + count : index);
}

// The whole page a sliding position stands for: halfway rounds down.
inline qint64 nearestPage(double page)
{
    const double whole = std::floor(page);
    return qint64(whole) + (page - whole > 0.5 ? 1 : 0);
}

inline int indicatorIndex(double page, int count)
{
    if (count <= 0)
        return 0;
    return itemIndex(nearestPage(page), count);
}

// Where a swipe that started on `startPage` and moved `movedShare` of the
// width (positive: towards later pages) comes to rest.
inline double swipeTarget(double startPage, double movedShare)
{
    const double start = std::round(startPage);
    if (movedShare > kFlickShare)
        return start + 1;
    if (movedShare < -kFlickShare)
        return start - 1;
    return start;
}

} // namespace PagerSteps
