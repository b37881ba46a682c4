#pragma once

#include <QProxyStyle>

// The look of the window's one action button: its label in ink, semibold 13, on a teal rounded
// rectangle, padded 15 by 11. The whole button is dimmed to 0.4 when disabled (checked first, so
// it stays there while held down), to 0.72 while pressed, and drawn at full opacity otherwise.
// Set it on that button alone; it looks the same in light and dark appearance.
class InstallButtonStyle final : public QProxyStyle
{
public:
    InstallButtonStyle();

    // The opacity for a button in the given state.
    static qreal opacity(QStyle::State state);

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
};
