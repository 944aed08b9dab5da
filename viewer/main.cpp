// arenaview: the viewer window.

#include <cstdio>
#include <exception>

#include <QApplication>

#include "options.h"
#include "unit1.h"

int main(int argc, char** argv) {
    try {
        // The flags are read before the window system is contacted, so that
        // --help and mistakes are answered without a display.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        arena::view::ViewerOptions options;
        QString error;
        if (!arena::view::parseViewerOptions(arguments, options, error)) {
            std::fprintf(stderr, "%s\n%s", qPrintable(error),
                         qPrintable(arena::view::viewerUsage()));
            return 2;
        }
        if (options.help) {
            std::fputs(qPrintable(arena::view::viewerUsage()), stdout);
            return 0;
        }

        QApplication application(argc, argv);
        // The task-bar title, with a capital D unlike the window caption.
        QApplication::setApplicationName(QStringLiteral("Rucni simulace Dvoukoloveho robota"));
        arena::view::TForm1 form;
        form.show();
        if (!arena::view::applyViewerOptions(form, options, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        QApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
    }
    return 0;
}
