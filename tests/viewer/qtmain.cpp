// The main of every viewer test: the offscreen platform, one QApplication, and
// Qt's own diagnostics on standard output so that standard error holds only
// the viewer's lines.

#include <cstdio>

#include <QApplication>
#include <gtest/gtest.h>

namespace {

void toStandardOutput(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::printf("qt: %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(toStandardOutput);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
