#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QPainter>

namespace arena::view {

QRgb toRgb(CanvasColor color) {
    return qRgb(static_cast<int>(color & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                static_cast<int>(color >> 16 & 0xFF));
}

ImageCanvas::ImageCanvas(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
    image_.fill(toRgb(colorWhite));
}

void ImageCanvas::plot(int64_t x, int64_t y, CanvasColor color) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(y)))[x] = toRgb(color);
}

void ImageCanvas::span(int64_t y, int64_t from, int64_t to, CanvasColor color) {
    if (y < 0 || y >= image_.height()) return;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, image_.width() - 1);
    if (from > to) return;
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(y)));
    std::fill(row + from, row + to + 1, toRgb(color));
}

void ImageCanvas::rectangle(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    int64_t lastX = int64_t{right} - 1;
    int64_t lastY = int64_t{bottom} - 1;
    if (lastX < left || lastY < top) return;
    int64_t fromY = std::max<int64_t>(top, 0);
    int64_t toY = std::min<int64_t>(lastY, image_.height() - 1);
    for (int64_t y = fromY; y <= toY; ++y) {
        if (y == top || y == lastY) {
            span(y, left, lastX, pen_);
        } else {
            plot(left, y, pen_);
            plot(lastX, y, pen_);
            span(y, int64_t{left} + 1, lastX - 1, brush_);
        }
    }
    changed();
}

namespace {

// The pixels of one row of the ellipse inscribed in the box: a pixel belongs to
// it when its centre lies inside the ellipse through the box's outer edges.
struct EllipseRows {
    int64_t left, top, lastX, lastY;
    double centreX, centreY, halfWidth, halfHeight;

    std::optional<std::pair<int64_t, int64_t>> row(int64_t y) const {
        if (y < top || y > lastY) return std::nullopt;
        double dy = (static_cast<double>(y) + 0.5 - centreY) / halfHeight;
        double half = halfWidth * std::sqrt(std::max(0.0, 1.0 - dy * dy));
        double from = std::ceil(centreX - half - 0.5);
        double to = std::floor(centreX + half - 0.5);
        if (from > to) {
            // The tip of a narrow row: keep the middle pixel(s) so the outline
            // stays closed and reaches the box's top and bottom.
            from = std::floor(centreX - 0.5);
            to = std::ceil(centreX - 0.5);
        }
        return std::pair{std::max(left, static_cast<int64_t>(from)),
                         std::min(lastX, static_cast<int64_t>(to))};
    }
};

} // namespace

void ImageCanvas::ellipse(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    EllipseRows rows{left,
                     top,
                     int64_t{right} - 1,
                     int64_t{bottom} - 1,
                     (static_cast<double>(left) + right) / 2,
                     (static_cast<double>(top) + bottom) / 2,
                     (static_cast<double>(right) - left) / 2,
                     (static_cast<double>(bottom) - top) / 2};
    if (rows.lastX < rows.left || rows.lastY < rows.top) return;
    int64_t fromY = std::max<int64_t>(top, 0);
    int64_t toY = std::min<int64_t>(rows.lastY, image_.height() - 1);
    for (int64_t y = fromY; y <= toY; ++y) {
        auto here = rows.row(y);
        if (!here) continue;
        span(y, here->first, here->second, pen_);
        // Inside: pixels whose neighbours above and below belong to the ellipse too.
        auto above = rows.row(y - 1);
        auto below = rows.row(y + 1);
        if (!above || !below) continue;
        int64_t from = std::max({here->first + 1, above->first, below->first});
        int64_t to = std::min({here->second - 1, above->second, below->second});
        span(y, from, to, brush_);
    }
    changed();
}

void ImageCanvas::moveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

namespace {

// a * b / c rounded down, and its remainder, for a, b and c below 2^62 and a
// quotient that fits in 64 bits; by doubling, without a 128-bit type.
void mulDiv(uint64_t a, uint64_t b, uint64_t c, uint64_t& quotient, uint64_t& remainder) {
    const uint64_t bQuotient = b / c, bRemainder = b % c;
    quotient = 0;
    remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        quotient <<= 1;
        remainder <<= 1;
        if (remainder >= c) {
            remainder -= c;
            ++quotient;
        }
        if ((a >> bit) & 1) {
            quotient += bQuotient;
            remainder += bRemainder;
            if (remainder >= c) {
                remainder -= c;
                ++quotient;
            }
        }
    }
}

} // namespace

void ImageCanvas::lineTo(int x, int y) {
    int64_t x0 = penX_, y0 = penY_;
    int64_t dx = int64_t{x} - x0, dy = int64_t{y} - y0;
    penX_ = x;
    penY_ = y;
    int64_t steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0) return;
    bool xMajor = std::abs(dx) >= std::abs(dy);
    int64_t majorStart = xMajor ? x0 : y0;
    int64_t minorStart = xMajor ? y0 : x0;
    int64_t majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int64_t minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    int64_t minorDelta = std::abs(xMajor ? dy : dx);
    int64_t limit = xMajor ? image_.width() : image_.height();

    // Only the steps whose major coordinate lies on the image are walked, so a
    // line between far-away points costs no more than one across the image.
    int64_t first = 0, last = steps - 1;
    if (majorSign > 0) {
        first = std::max(first, -majorStart);
        last = std::min(last, limit - 1 - majorStart);
    } else {
        first = std::max(first, majorStart - (limit - 1));
        last = std::min(last, majorStart);
    }
    if (first > last) {
        changed();
        return;
    }
    // The minor offset of step i is (2 i minorDelta + steps) / (2 steps),
    // rounded down. It is computed once for the first step and then carried
    // on by its remainder, so no product wider than 64 bits is needed.
    const uint64_t twiceSteps = 2 * static_cast<uint64_t>(steps);
    uint64_t offset = 0, remainder = 0;
    mulDiv(2 * static_cast<uint64_t>(first), static_cast<uint64_t>(minorDelta), twiceSteps, offset,
           remainder);
    remainder += static_cast<uint64_t>(steps);
    if (remainder >= twiceSteps) {
        remainder -= twiceSteps;
        ++offset;
    }
    for (int64_t i = first; i <= last; ++i) {
        if (i > first) {
            remainder += 2 * static_cast<uint64_t>(minorDelta);
            if (remainder >= twiceSteps) {
                remainder -= twiceSteps;
                ++offset;
            }
        }
        int64_t major = majorStart + majorSign * i;
        int64_t minor = minorStart + minorSign * static_cast<int64_t>(offset);
        if (xMajor)
            plot(major, minor, pen_);
        else
            plot(minor, major, pen_);
    }
    changed();
}

namespace {
constexpr int labelPixels = 11; // the labels' font size

QFont labelFont(const QPainter& painter) {
    QFont font = painter.font();
    font.setPixelSize(labelPixels);
    return font;
}
} // namespace

void ImageCanvas::text(int x, int y, const std::string& label) {
    if (x >= image_.width() || y >= image_.height() || x < -200 || y < -50) return;
    QPainter painter(&image_);
    painter.setPen(QColor(toRgb(colorBlack)));
    painter.setFont(labelFont(painter));
    painter.drawText(QPoint(x, y + labelPixels), QString::fromStdString(label));
    changed();
}

void ImageCanvas::centredText(int x, int y, const std::string& label) {
    if (x >= image_.width() + 200 || y >= image_.height() + 50 || x < -200 || y < -50) return;
    QPainter painter(&image_);
    painter.setPen(QColor(toRgb(colorBlack)));
    painter.setFont(labelFont(painter));
    QString text = QString::fromStdString(label);
    // The ink's box about the baseline origin, so that its middle lands on (x, y).
    QRect ink = painter.fontMetrics().tightBoundingRect(text);
    painter.drawText(QPoint(x - ink.left() - ink.width() / 2, y - ink.top() - ink.height() / 2),
                     text);
    changed();
}

} // namespace arena::view
