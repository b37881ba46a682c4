#include "app/install_button_style.h"

#include "app/continuous_corners.h"
#include "app/link_artwork.h"
#include "app/system_font.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QWidget>

namespace {
constexpr int horizontalPadding = 15;
constexpr int verticalPadding = 11;
constexpr qreal cornerRadius = 9;
} // namespace

InstallButtonStyle::InstallButtonStyle() = default;

qreal InstallButtonStyle::opacity(QStyle::State state)
{
    if (!(state & State_Enabled)) {
        return 0.4;
    }
    if (state & State_Sunken) {
        return 0.72;
    }
    return 1.0;
}

void InstallButtonStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    QFont font = unhinted(widget->font());
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    widget->setFont(font);
}

void InstallButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setOpacity(painter->opacity() * opacity(button->state));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(continuousRoundedRect(QRectF(button->rect), cornerRadius), LinkArtwork::teal());
    painter->setPen(LinkArtwork::ink());
    painter->drawText(
        button->rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
        Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
    painter->restore();
}

QSize InstallButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                           const QSize& contentsSize, const QWidget* widget) const
{
    if (type == CT_PushButton) {
        return contentsSize + QSize(2 * horizontalPadding, 2 * verticalPadding);
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}
