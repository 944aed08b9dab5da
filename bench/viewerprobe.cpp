// viewerprobe --port N [--server HOST] [--seconds S] [--no-log]: the real viewer
// window listening to a running server, with a probe of how fast it answers
// input under load: every 500 ms a mouse click on "Memory on" is posted to the
// window's queue, as the window system's input would arrive, and the time until
// the box has toggled is taken. Prints the click latencies (median, largest)
// and the records drawn. Uses only controls the window has always had, so the
// same source builds against earlier trees for side-by-side figures; "Log" is
// unticked with --no-log where the window has that box.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include "unit1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString server = QStringLiteral("127.0.0.1");
    int port = 0;
    double seconds = 10;
    bool noLog = false;
    QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& flag = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if (flag == QLatin1String("--no-log"))
            noLog = true;
        else if (flag == QLatin1String("--port") && hasValue)
            port = arguments[++i].toInt();
        else if (flag == QLatin1String("--server") && hasValue)
            server = arguments[++i];
        else if (flag == QLatin1String("--seconds") && hasValue)
            seconds = arguments[++i].toDouble();
    }
    if (port <= 0 || port > 65535 || !(seconds > 0 && seconds <= 600)) {
        std::fputs("Usage: viewerprobe --port N [--server HOST] [--seconds S] [--no-log]\n",
                   stderr);
        return 2;
    }

    arena::view::TForm1 form;
    if (auto* log = form.findChild<QCheckBox*>(QStringLiteral("checkLog")); log && noLog)
        log->setChecked(false);
    form.EditServer->setText(server);
    form.CSviewerPort->setValue(port);
    form.show();

    std::vector<double> latencies;
    QElapsedTimer sinceClick;
    bool waiting = false;
    QObject::connect(form.kreslitStopu, &QCheckBox::toggled, [&] {
        if (!waiting) return;
        waiting = false;
        latencies.push_back(static_cast<double>(sinceClick.nsecsElapsed()) / 1e6);
    });
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (waiting) return; // the last click has not arrived yet
        QPointF at(10, 12);
        QPointF global = form.kreslitStopu->mapToGlobal(at);
        QCoreApplication::postEvent(
            form.kreslitStopu, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(form.kreslitStopu,
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        sinceClick.start();
        waiting = true;
    });
    // The first clicks come after a second of load; the run ends by itself.
    QTimer::singleShot(1000, [&] { clicker.start(500); });
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] { form.close(); });
    // "Start listening" from the event loop: in earlier trees it returns only
    // when the view ends.
    QTimer::singleShot(0, [&] { form.Button1Click(); });
    QApplication::exec();

    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("clicks 0\n");
        return 1;
    }
    std::printf("clicks %zu median %.1f ms largest %.1f ms\n", latencies.size(),
                latencies[latencies.size() / 2], latencies.back());
    return 0;
}
