/*
 * Shows a bitmap centred in a widget and turns wheel and left-button drags into signals. Drawing
 * calls reach the bitmap through the canvas, whose change hook arms a single-shot timer, and the
 * timeout then asks for the repaint. Painting and mouse mapping use the same centring offset, so a
 * point on the screen and the pixel reported for it agree.
 */
#include "imagebox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

namespace arena::view {

class ImageBox::WidgetCanvas : public ImageCanvas {
  public:
    WidgetCanvas(ImageBox& widget, int width, int height)
        : ImageCanvas(width, height), widget_(widget) {}

  protected:
    void changed() override { widget_.bitmapChanged(); }

  private:
    ImageBox& widget_;
};

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {
    repaint_.setSingleShot(true);
    connect(&repaint_, &QTimer::timeout, this, [this] { update(); });
}

void ImageBox::bitmapChanged() {
    // One repaint per display frame however many drawing calls came before it.
    if (repaint_.isActive()) return;
    double rate = screen() ? screen()->refreshRate() : 60;
    // The negated test also catches NaN. Accepted rates give 1 to 100 ms, and the fallback 1000 /
    // 60 is cut to 16.
    if (!(rate >= 10 && rate <= 1000)) rate = 60;
    repaint_.start(static_cast<int>(1000 / rate));
}

QPointF ImageBox::bitmapPoint(QPointF widgetPoint) const {
    if (!canvas_) return widgetPoint;
    const QImage& image = canvas_->image();
    return widgetPoint - QPointF((width() - image.width()) / 2, (height() - image.height()) / 2);
}

void ImageBox::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per common wheel notch, so a finer wheel gives fractions: 30 becomes 0.25.
    double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) emit wheelTurned(bitmapPoint(event->position()), steps);
    event->accept();
}

void ImageBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragFrom_ = event->position();
    event->accept();
}

void ImageBox::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    QPointF delta = event->position() - dragFrom_;
    // Moving the start along makes each signal carry only the step since the previous move.
    dragFrom_ = event->position();
    if (!delta.isNull()) emit dragged(delta.x(), delta.y());
    event->accept();
}

ImageBox::~ImageBox() = default;

Canvas& ImageBox::canvas() {
    if (!canvas_) canvas_ = std::make_unique<WidgetCanvas>(*this, width(), height());
    return *canvas_;
}

const QImage* ImageBox::bitmap() const {
    return canvas_ ? &canvas_->image() : nullptr;
}

void ImageBox::paintEvent(QPaintEvent*) {
    if (!canvas_) return;
    QPainter painter(this);
    const QImage& image = canvas_->image();
    painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}

} // namespace arena::view
