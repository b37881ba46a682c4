#include "app/wrapping_label.h"

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int WrappingLabel::heightForWidth(int width) const
{
    if (text() != m_text || font() != m_font || contentsMargins() != m_margins) {
        m_heights.clear();
        m_text = text();
        m_font = font();
        m_margins = contentsMargins();
    }
    for (const auto& [known, height] : m_heights) {
        if (known == width) {
            return height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    if (m_heights.size() == rememberedWidths) {
        m_heights.erase(m_heights.begin());
    }
    m_heights.emplace_back(width, height);
    return height;
}

QSize WrappingLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}
