#pragma once

#include <QLabel>

#include <cstddef>
#include <utility>
#include <vector>

// A label that wraps its text at whatever width the layout gives it. Its height always comes
// from heightForWidth, remembered for the last few widths; its size hints are kept cheap because
// QLabel's own lay the text out at several trial widths, and every row of the window gives its
// one wrapping label all the room there is anyway.
class WrappingLabel final : public QLabel
{
public:
    explicit WrappingLabel(QWidget* parent);

    // The layouts ask again and again, turn about, at the same few widths (the window's, and the
    // trial widths of its size hints); laying the text out is what costs.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    static constexpr std::size_t rememberedWidths = 4;
    // Each width asked for, with its height, oldest first, for the text, font and margins below.
    mutable std::vector<std::pair<int, int>> m_heights;
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
};
