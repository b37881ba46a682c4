#include "app/badge.h"

#include "app/link_artwork.h"
#include "app/system_font.h"

#include <QPainter>
#include <QPainterPath>

Badge::Badge(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(monospacedSystemFont(10, QFont::Bold));
    setContentsMargins(10, 7, 10, 7);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, LinkArtwork::teal());
    palette.setColor(QPalette::Text, LinkArtwork::teal());
    setPalette(palette);
}

void Badge::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        const qreal radius = height() / 2.0;
        capsule.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(capsule, LinkArtwork::ink());
    }
    QLabel::paintEvent(event);
}
