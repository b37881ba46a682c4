#include "app/icon_view.h"

#include "app/link_artwork.h"

#include <QPainter>

IconView::IconView(QWidget* parent) : QWidget(parent), m_icon(LinkArtwork::panelIcon(64))
{
    setFixedSize(64, 64);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_icon.paint(&painter, rect());
}
