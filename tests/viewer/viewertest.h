#pragma once
// Helpers of the viewer tests.

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "canvas.h"
#include "options.h"
#include "unit1.h"

// Processes events until `ready` holds or the (generous) limit has passed;
// wakes at least every 5 ms, without sleeping while events are pending.
template <class Predicate> bool waitFor(Predicate ready, int limitMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!ready()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the test in a fresh temporary working directory ("data.txt" lands there).
class TemporaryWorkDir {
  public:
    TemporaryWorkDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~TemporaryWorkDir() { QDir::setCurrent(previous_); }
    std::string path(const std::string& name) const {
        return (dir_.path() + QLatin1Char('/') + QString::fromStdString(name)).toStdString();
    }

  private:
    QTemporaryDir dir_;
    QString previous_;
};

// Writes the world file `world` and the position file `positions` into
// `dir` and applies "--world" and "--play" to `form` as arenaview's command
// line would, its timer stopped so that the test runs each tick; false with
// `error` when either is refused.
inline bool playInWorld(arena::view::TForm1& form, const TemporaryWorkDir& dir,
                        const std::string& world, const std::string& positions, QString& error) {
    writeFile(dir.path("w.json"), world);
    writeFile(dir.path("p.txt"), positions);
    arena::view::ViewerOptions options;
    if (!arena::view::parseViewerOptions({"arenaview", "--world",
                                          QString::fromStdString(dir.path("w.json")),
                                          QString::fromStdString("--play=" + dir.path("p.txt"))},
                                         options, error))
        return false;
    form.Timer1->setInterval(0xFFFFFFFFu);
    return arena::view::applyViewerOptions(form, options, error);
}

// Everything written to standard error while it lives.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* file = std::tmpfile();
        fd_ = ::dup(::fileno(file));
        std::fclose(file);
        ::dup2(fd_, 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fd_);
    }
    std::string text() const {
        std::fflush(stderr);
        std::string all;
        char buffer[4096];
        for (off_t at = 0;;) {
            ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
            if (got <= 0) break;
            all.append(buffer, static_cast<size_t>(got));
            at += got;
        }
        return all;
    }

  private:
    int saved_ = -1;
    int fd_ = -1;
};

inline QRgb rgb(int red, int green, int blue) {
    return qRgb(red, green, blue);
}
inline const QRgb white = qRgb(255, 255, 255);
inline const QRgb black = qRgb(0, 0, 0);

inline QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

// The box of every pixel that is not white, leaving out the one-pixel frame
// that clearing draws along the edges; an empty rectangle when there is none.
inline QRect drawnBounds(const QImage& image) {
    QRect bounds;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (pixel(image, x, y) != white) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A robot's disc over the box (left, top)..(right, bottom), right and bottom
// exclusive: its outline black at the four extremes, white just outside them,
// and `fill` inside below the centre (clear of the heading line).
inline void expectDisc(const QImage& image, int left, int top, int right, int bottom, QRgb fill) {
    int cx = (left + right) / 2, cy = (top + bottom) / 2;
    EXPECT_EQ(pixel(image, cx, cy + 4), fill) << "inside " << cx << "," << cy + 4;
    EXPECT_EQ(pixel(image, left, cy), black) << "left " << left;
    EXPECT_EQ(pixel(image, right - 1, cy + 1), black) << "right " << right - 1;
    EXPECT_EQ(pixel(image, cx, top), black) << "top " << top;
    EXPECT_EQ(pixel(image, cx, bottom - 1), black) << "bottom " << bottom - 1;
    EXPECT_EQ(pixel(image, left - 1, cy), white) << "left of " << left;
    EXPECT_EQ(pixel(image, right, cy + 1), white) << "right of " << right - 1;
    EXPECT_EQ(pixel(image, cx, top - 1), white) << "above " << top;
    EXPECT_EQ(pixel(image, cx, bottom), white) << "below " << bottom - 1;
}

// One viewer-stream record: the given leading fields, the rest of the 25 zero.
inline std::string feedRecord(std::vector<std::string> fields) {
    fields.resize(25, "0");
    std::string text;
    for (const auto& field : fields)
        text += field + ";";
    return text + "$";
}
