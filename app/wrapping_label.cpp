#include "app/wrapping_label.h"

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int WrappingLabel::heightForWidth(int width) const
{
    if (width != m_width || text() != m_text || font() != m_font || contentsMargins() != m_margins) {
        m_height = QLabel::heightForWidth(width);
        m_width = width;
        m_text = text();
        m_font = font();
        m_margins = contentsMargins();
    }
    return m_height;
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
