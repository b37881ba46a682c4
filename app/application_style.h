#pragma once

#include <QProxyStyle>

// The platform's own style, with one difference: the icon of a menu bar's overflow button is read
// from its image files when it is first drawn rather than when the menu bar is made. Qt reads it,
// loading every image format plugin on the way, whenever a menu bar is made; the window's two
// menus never fill its bar, and reading the icon cost the first frame more than the menus did.
// Every icon looks exactly as the platform style's.
class ApplicationStyle final : public QProxyStyle
{
public:
    ApplicationStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                       const QWidget* widget) const override;
};
