#pragma once

#include <QLabel>

// A label that wraps its text at whatever width the layout gives it. Its height always comes
// from heightForWidth, remembered for the last width; its size hints are kept cheap because
// QLabel's own lay the text out at several trial widths, and every row of the window gives its
// one wrapping label all the room there is anyway.
class WrappingLabel final : public QLabel
{
public:
    explicit WrappingLabel(QWidget* parent);

    // The layout asks again and again at the same width; laying the text out is what costs.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    mutable int m_width = -1;
    mutable int m_height = 0;
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
};
