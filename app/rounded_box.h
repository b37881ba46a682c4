#pragma once

#include <QColor>
#include <QWidget>

// A filled rectangle with continuous corners behind its children.
class RoundedBox final : public QWidget
{
public:
    RoundedBox(qreal radius, QWidget* parent);

    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
};
