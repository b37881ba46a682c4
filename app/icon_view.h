#pragma once

#include <QIcon>
#include <QWidget>

// The panel icon at 64 by 64, painted at the screen's own pixel ratio.
class IconView final : public QWidget
{
public:
    explicit IconView(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
};
