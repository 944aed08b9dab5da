#pragma once
// The drawing surface of the viewer with the semantics of the Windows graphics
// device interface: a solid one-pixel pen, a solid brush, rectangles and
// ellipses whose right and bottom coordinates are exclusive, and lines that
// leave out their end pixel. Everything outside the surface is clipped.

#include <cstdint>
#include <string>

#include <QImage>

namespace arena::view {

// A colour as the platform's RGB value: red + 256 * green + 65536 * blue.
using CanvasColor = uint32_t;

constexpr CanvasColor canvasColor(uint8_t red, uint8_t green, uint8_t blue) {
    return CanvasColor{red} | CanvasColor{green} << 8 | CanvasColor{blue} << 16;
}
constexpr CanvasColor colorBlack = 0;
constexpr CanvasColor colorWhite = canvasColor(255, 255, 255);

class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void setBrushColor(CanvasColor color) = 0;
    virtual void setPenColor(CanvasColor color) = 0;
    // Filled with the brush, outlined with the pen; covers left..right-1, top..bottom-1.
    virtual void rectangle(int left, int top, int right, int bottom) = 0;
    // The ellipse inscribed in the same box as rectangle(), filled and outlined.
    virtual void ellipse(int left, int top, int right, int bottom) = 0;
    virtual void moveTo(int x, int y) = 0;
    // A pen line from the pen position to (x, y) without that end pixel; the
    // pen position becomes (x, y).
    virtual void lineTo(int x, int y) = 0;
    // A short black label whose top left corner is (x, y); surfaces without
    // text leave it out.
    virtual void text(int x, int y, const std::string& label) {
        (void)x;
        (void)y;
        (void)label;
    }
    // The same label with the middle of its ink at (x, y).
    virtual void centredText(int x, int y, const std::string& label) {
        (void)x;
        (void)y;
        (void)label;
    }
};

// The canvas over a fixed-size image (the bitmap of Image1).
class ImageCanvas : public Canvas {
  public:
    ImageCanvas(int width, int height); // all white

    const QImage& image() const { return image_; }
    int penX() const { return penX_; }
    int penY() const { return penY_; }

    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    void setBrushColor(CanvasColor color) override { brush_ = color; }
    void setPenColor(CanvasColor color) override { pen_ = color; }
    void rectangle(int left, int top, int right, int bottom) override;
    void ellipse(int left, int top, int right, int bottom) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void text(int x, int y, const std::string& label) override;
    void centredText(int x, int y, const std::string& label) override;

  protected:
    // Called after every operation that may have changed pixels.
    virtual void changed() {}

  private:
    void plot(int64_t x, int64_t y, CanvasColor color);
    void span(int64_t y, int64_t from, int64_t to, CanvasColor color);

    QImage image_;
    CanvasColor brush_ = colorWhite;
    CanvasColor pen_ = colorBlack;
    int penX_ = 0;
    int penY_ = 0;
};

// The QImage pixel value of a canvas colour.
QRgb toRgb(CanvasColor color);

} // namespace arena::view
