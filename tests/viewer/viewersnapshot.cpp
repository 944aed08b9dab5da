// viewer_snapshot --port N --out FILE [--server HOST] [--robots N]: opens the
// real viewer window, listens to the server, waits until N robots are drawn
// (or ten seconds), and saves the window as a PNG image.

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "robotrecord.h"
#include "unit1.h"

using namespace arena::view;

namespace {

// Robots drawn: distinct colours inside the bitmap other than white and black.
int coloursDrawn(const QImage& image) {
    QList<QRgb> seen;
    for (int y = 1; y < image.height() - 1; y += 2)
        for (int x = 1; x < image.width() - 1; x += 2) {
            QRgb colour = image.pixel(x, y) | 0xFF000000u;
            if (colour != qRgb(255, 255, 255) && colour != qRgb(0, 0, 0) && !seen.contains(colour))
                seen.append(colour);
        }
    return static_cast<int>(seen.size());
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rucni simulace Dvoukoloveho robota"));
    QString server = QStringLiteral("127.0.0.1"), out;
    int port = 2222, robots = 1;
    QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--port")) port = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--out")) out = arguments[i + 1];
        if (arguments[i] == QLatin1String("--server")) server = arguments[i + 1];
        if (arguments[i] == QLatin1String("--robots")) robots = arguments[i + 1].toInt();
    }
    if (out.isEmpty()) {
        std::fputs("Usage: viewer_snapshot --port N --out FILE [--server HOST] [--robots N]\n",
                   stderr);
        return 2;
    }

    TForm1 form;
    form.kreslitStopu->setChecked(true); // trails show the robots' motion
    form.EditServer->setText(server);
    form.CSviewerPort->setValue(port);
    form.show();
    form.Button1Click();

    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    int result = 1;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QImage* bitmap = form.Image1->bitmap();
        if (clock.elapsed() < 10000 && (!bitmap || coloursDrawn(*bitmap) < robots)) return;
        poll.stop();
        // A moment more for trails and a last repaint.
        QTimer::singleShot(1500, [&] {
            result = form.grab().save(out, "PNG") ? 0 : 1;
            form.close();
        });
    });
    poll.start(100);
    QApplication::exec();
    return result;
}
