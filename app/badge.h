#pragma once

#include <QLabel>

// The version badge: teal monospaced text on an ink capsule, the same in both appearances.
class Badge final : public QLabel
{
public:
    explicit Badge(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
