#pragma once

#include <QString>
#include <QWidget>

// The four system symbols the window uses ("info.circle", "exclamationmark.triangle",
// "checkmark.circle.fill", "arrow.clockwise"), drawn by our own painter in the widget's foreground
// colour, so they look the same on every platform. An unknown name draws nothing.
class SystemSymbol final : public QWidget
{
public:
    explicit SystemSymbol(QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return m_name; }

    // Draws `name` into `rect` in `color`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

// A small indeterminate progress indicator in the foreground colour: twelve spokes turning,
// animated only while it is visible.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timer = 0;
    int m_step = 0;
};
