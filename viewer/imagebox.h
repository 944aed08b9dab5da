#pragma once
// The image control Image1 of the viewer's window.

#include <memory>

#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include "canvas.h"

namespace arena::view {

// The image control: a bitmap of fixed size, created with the control's size
// the first time its canvas is used, shown centred in the control. Changes to
// the bitmap are shown at the display's rate, not once per drawing call: the
// bitmap is the one truth, the screen catches up with it.
class ImageBox : public QWidget {
    Q_OBJECT

  public:
    explicit ImageBox(QWidget* parent = nullptr);
    ~ImageBox() override;
    Canvas& canvas();
    // The bitmap; null until the canvas has first been used.
    const QImage* bitmap() const;
    // The bitmap pixel under a point of the control.
    QPointF bitmapPoint(QPointF widgetPoint) const;

  signals:
    // The wheel turned by `steps` notches (positive away from the user) over
    // the bitmap pixel `at`.
    void wheelTurned(QPointF at, double steps);
    // The mouse was dragged with the left button by (dx, dy) pixels.
    void dragged(double dx, double dy);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    class WidgetCanvas;
    friend class WidgetCanvas;
    void bitmapChanged();

    std::unique_ptr<WidgetCanvas> canvas_;
    QTimer repaint_;
    QPointF dragFrom_;
};

} // namespace arena::view
