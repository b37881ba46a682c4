#include "app/link_artwork.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace LinkArtwork {

const QColor& teal()
{
    static const QColor color = QColor::fromRgb(0, 255, 204);
    return color;
}

const QColor& ink()
{
    static const QColor color = QColor::fromRgb(19, 32, 56);
    return color;
}

const QColor& snow()
{
    static const QColor color = QColor::fromRgb(245, 247, 250);
    return color;
}

QColor systemSecondary(bool dark)
{
    return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor systemOrange(bool dark)
{
    return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QColor secondaryStyle(const QColor& foreground)
{
    return withAlpha(foreground, 0.6f);
}

namespace {

// The artwork is laid out in unflipped coordinates (origin at the lower left, y up), as on the
// Mac; `drawIcon` turns Qt's y-down painter round before drawing, so the numbers below are the
// design's own. `r` is the rectangle to draw into, `s` the icon's side; only the tile follows `r`.
void drawIcon(QPainter& painter, const QRectF& r, qreal s)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, r.top() + r.bottom());
    painter.scale(1, -1);

    auto roundedRect = [](const QRectF& rect, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    };

    painter.fillPath(roundedRect(r.adjusted(0.04 * s, 0.04 * s, -0.04 * s, -0.04 * s), 0.22 * s), ink());

    const QRectF frame(0.2 * s, 0.26 * s, 0.6 * s, 0.48 * s);
    QColor frameColor = snow();
    frameColor.setAlphaF(0.85f);
    painter.strokePath(roundedRect(frame, 0.06 * s), QPen(frameColor, 0.045 * s));

    const QRectF side(frame.right() - 0.21 * s, frame.top() + 0.06 * s, 0.15 * s, frame.height() - 0.12 * s);
    painter.fillPath(roundedRect(side, 0.03 * s), teal());

    painter.restore();
}

// Paints the icon afresh for every request, so it is sharp at any size and pixel ratio.
class PanelIconEngine final : public QIconEngine
{
public:
    explicit PanelIconEngine(qreal size) : m_size(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        paintInto(*painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintInto(painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        const int side = qRound(m_size);
        return {QSize(side, side)};
    }

    QIconEngine* clone() const override { return new PanelIconEngine(m_size); }
    QString key() const override { return QStringLiteral("PlimPanelIcon"); }

private:
    // Drawn at the icon's own size, scaled to fill `target`, as an image drawn into a rectangle.
    void paintInto(QPainter& painter, const QRectF& target) const
    {
        if (m_size <= 0 || target.isEmpty()) {
            return;
        }
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(target.width() / m_size, target.height() / m_size);
        drawIcon(painter, QRectF(0, 0, m_size, m_size), m_size);
        painter.restore();
    }

    qreal m_size;
};

} // namespace

QIcon panelIcon(qreal size)
{
    QIcon icon(new PanelIconEngine(size));
    icon.setIsMask(false);
    return icon;
}

} // namespace LinkArtwork
