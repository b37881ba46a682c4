#include "app/rounded_box.h"

#include "app/continuous_corners.h"

#include <QPainter>

RoundedBox::RoundedBox(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

void RoundedBox::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), m_fill);
}
