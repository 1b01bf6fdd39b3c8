#pragma once

// The system gives view geometry with the origin at the bottom left and y growing upwards;
// Qt's origin is the top left. These turn the first into the second.

#include "OXTNamespace.h"

#include <QPointF>
#include <QRectF>

namespace OXT_NS {

// A rectangle given from the bottom of a view `viewHeight` high.
inline QRectF unflippedRect(const QRectF& rect, qreal viewHeight) {
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

// The top-left corner of something `itemHeight` high whose bottom-left corner is `point`,
// given from the bottom of a view `viewHeight` high.
inline QPointF unflippedPoint(const QPointF& point, qreal itemHeight, qreal viewHeight) {
    return QPointF(point.x(), viewHeight - point.y() - itemHeight);
}

} // namespace OXT_NS
