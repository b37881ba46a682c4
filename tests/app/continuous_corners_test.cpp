#include "app/continuous_corners.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QTransform>

namespace {

// The corner begins to curve before a circular arc of the same radius would, and so stands just
// off the straight edge where the arc still follows it.
TEST(ContinuousCorners, CurveFromFurtherAlongTheEdgeThanACircularArc)
{
    const QRectF rect(10, 20, 400, 300);
    const qreal r = 100;
    const QPainterPath continuous = continuousRoundedRect(rect, r);
    QPainterPath circular;
    circular.addRoundedRect(rect, r, r);

    for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        SCOPED_TRACE(QString("%1,%2").arg(corner.x()).arg(corner.y()).toStdString());
        const QPointF inward((corner.x() < rect.center().x() ? 1 : -1),
                             (corner.y() < rect.center().y() ? 1 : -1));
        // 0.9 r along the horizontal edge, just inside it.
        const QPointF nearEdge = corner + QPointF(inward.x() * 0.9 * r, inward.y() * 0.015 * r);
        EXPECT_TRUE(circular.contains(nearEdge));
        EXPECT_FALSE(continuous.contains(nearEdge));
        // The same along the vertical edge: the shape is symmetric about each corner's diagonal.
        const QPointF nearSide = corner + QPointF(inward.x() * 0.015 * r, inward.y() * 0.9 * r);
        EXPECT_FALSE(continuous.contains(nearSide));
        // Past 1.53 r the edge is straight again; the corner itself is cut off.
        EXPECT_TRUE(continuous.contains(corner + QPointF(inward.x() * 1.6 * r, inward.y() * 0.01 * r)));
        EXPECT_FALSE(continuous.contains(corner + QPointF(inward.x() * 0.2 * r, inward.y() * 0.2 * r)));
        EXPECT_TRUE(continuous.contains(corner + QPointF(inward.x() * 0.4 * r, inward.y() * 0.4 * r)));
    }
}

TEST(ContinuousCorners, FillExactlyTheRectangleWhateverTheRadius)
{
    struct Case
    {
        QRectF rect;
        qreal radius;
    };
    const Case cases[] = {
        {{0, 0, 560, 120}, 16}, // the card
        {{0, 0, 140, 36}, 9},   // the button
        {{0, 0, 20, 100}, 50},  // a radius far too large shrinks to fit
        {{5, 5, 30, 30}, 0},    // no radius: the plain rectangle
        {{0, 0, 100, 100}, -3}, // a negative radius counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const QPainterPath path = continuousRoundedRect(c.rect, c.radius);
        EXPECT_EQ(path.boundingRect(), c.rect);
        EXPECT_TRUE(path.contains(c.rect.center()));
        // Mirrored left to right and top to bottom, the shape covers the same points.
        const QTransform mirror = QTransform::fromTranslate(c.rect.center().x(), c.rect.center().y())
                                      .scale(-1, -1)
                                      .translate(-c.rect.center().x(), -c.rect.center().y());
        for (qreal x = c.rect.left() + 0.5; x < c.rect.right(); x += c.rect.width() / 23) {
            for (qreal y = c.rect.top() + 0.5; y < c.rect.bottom(); y += c.rect.height() / 19) {
                EXPECT_EQ(path.contains(QPointF(x, y)), path.contains(mirror.map(QPointF(x, y))))
                    << x << "," << y;
            }
        }
    }
}

} // namespace
