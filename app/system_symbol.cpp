#include "app/system_symbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
constexpr int symbolSide = 16;
constexpr int spinnerSide = 16;
constexpr int spokes = 12;
} // namespace

SystemSymbol::SystemSymbol(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SystemSymbol::setName(const QString& name)
{
    if (name != m_name) {
        m_name = name;
        update();
    }
}

QSize SystemSymbol::sizeHint() const
{
    return {symbolSide, symbolSide};
}

void SystemSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_name, palette().color(foregroundRole()));
}

// Drawn on a 16-unit grid scaled to the rectangle, with strokes of about 1.5 units, the weight of
// the symbols beside 13-17 pixel text.
void SystemSymbol::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 16.0, side / 16.0);

    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF circle(1.25, 1.25, 13.5, 13.5);

    if (name == QLatin1String("info.circle")) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(8, 4.9), 1.05, 1.05);
        painter.setPen(pen);
        painter.drawLine(QPointF(8, 7.4), QPointF(8, 11.6));
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        QPainterPath triangle;
        triangle.moveTo(8, 1.6);
        triangle.lineTo(15, 14.2);
        triangle.lineTo(1, 14.2);
        triangle.closeSubpath();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(triangle);
        painter.drawLine(QPointF(8, 6.2), QPointF(8, 9.6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(8, 11.9), 0.95, 0.95);
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        // The check is cut out of the filled disc, so it shows whatever lies behind.
        QPainterPath disc;
        disc.addEllipse(QRectF(0.5, 0.5, 15, 15));
        QPainterPath check;
        check.moveTo(4.6, 8.3);
        check.lineTo(7, 10.7);
        check.lineTo(11.5, 5.6);
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.fillPath(disc.subtracted(stroker.createStroke(check)), color);
    } else if (name == QLatin1String("arrow.clockwise")) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // An open ring with a gap between twelve and one o'clock; the arrowhead sits at twelve,
        // pointing into the gap, the way the ring turns.
        const QRectF ring(2.25, 2.75, 11.5, 11.5);
        painter.drawArc(ring, 90 * 16, 320 * 16);
        QPainterPath head;
        head.moveTo(6.9, 0.5);
        head.lineTo(9.3, 2.75);
        head.lineTo(6.9, 5.0);
        painter.drawPath(head);
    }
    painter.restore();
}

Spinner::Spinner(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize Spinner::sizeHint() const
{
    return {spinnerSide, spinnerSide};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(foregroundRole());
    QPen pen(color, side / 10.0, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is darkest; the others fade behind it.
        const int age = (m_step - i + spokes) % spokes;
        color.setAlphaF(float(1.0 - 0.75 * age / (spokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        const qreal angle = qDegreesToRadians(360.0 * i / spokes - 90.0);
        const QPointF direction(qCos(angle), qSin(angle));
        painter.drawLine(direction * side * 0.25, direction * side * 0.46);
    }
}

void Spinner::showEvent(QShowEvent*)
{
    if (!m_timer) {
        m_timer = startTimer(1000 / spokes);
    }
}

void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void Spinner::timerEvent(QTimerEvent*)
{
    m_step = (m_step + 1) % spokes;
    update();
}
