#pragma once

#include <QPainterPath>
#include <QRectF>

// A rectangle with continuous corners: the curvature grows smoothly from the straight edge into
// the corner instead of jumping to that of a circular arc, as the Mac draws its buttons, cards
// and boxes. `radius` is the radius the same corner would have as a circular arc; each corner
// takes about 1.53 times that from its two edges, so the radius shrinks to fit a small rectangle.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
