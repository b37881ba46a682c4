#include "app/continuous_corners.h"

#include <QPointF>

#include <algorithm>
#include <array>

namespace {

// How far the corner's curve reaches along each edge, in radii.
constexpr qreal reach = 1.528665;

// One corner, from the point on the first edge to the point on the second, as three cubic
// segments symmetric about the corner's diagonal. Each point is (distance from the corner along
// the first edge, distance along the second), in radii; the middle segment is close to a
// circular arc, the outer two ease the curvature in and out.
constexpr std::array<std::array<qreal, 2>, 9> corner = {{
    {1.088493, 0.0},
    {0.868407, 0.0},
    {0.631494, 0.074911},
    {0.372824, 0.169060},
    {0.169060, 0.372824},
    {0.074911, 0.631494},
    {0.0, 0.868407},
    {0.0, 1.088493},
    {0.0, reach},
}};

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2 / reach);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner's position, and the directions of its first and second edge pointing away
    // from it, walking clockwise from the top left.
    struct Corner
    {
        QPointF at;
        QPointF first;
        QPointF second;
    };
    const Corner corners[] = {
        {rect.topRight(), {-1, 0}, {0, 1}},
        {rect.bottomRight(), {0, -1}, {-1, 0}},
        {rect.bottomLeft(), {1, 0}, {0, -1}},
        {rect.topLeft(), {0, 1}, {1, 0}},
    };
    const auto point = [r](const Corner& c, qreal alongFirst, qreal alongSecond) {
        return c.at + c.first * (alongFirst * r) + c.second * (alongSecond * r);
    };
    path.moveTo(point(corners[3], 0, reach));
    for (const Corner& c : corners) {
        path.lineTo(point(c, reach, 0));
        for (std::size_t i = 0; i < corner.size(); i += 3) {
            path.cubicTo(point(c, corner[i][0], corner[i][1]), point(c, corner[i + 1][0], corner[i + 1][1]),
                         point(c, corner[i + 2][0], corner[i + 2][1]));
        }
    }
    path.closeSubpath();
    return path;
}
