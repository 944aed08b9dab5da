// The live view against a stream server inside the test that sends chosen
// bytes, each send waited for until the viewer has cut it.

#include <memory>
#include <string>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "drawing.h"
#include "unit1.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

class StreamServer {
  public:
    StreamServer() { server_.listen(QHostAddress::LocalHost, 0); }
    uint16_t port() const { return server_.serverPort(); }

    bool waitForViewer() {
        return waitFor([&] {
            if (!peer_ && server_.hasPendingConnections()) peer_ = server_.nextPendingConnection();
            return peer_ != nullptr;
        });
    }
    void send(const std::string& bytes) {
        peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer_->flush();
    }
    void close() { peer_->disconnectFromHost(); }
    // A later connection of a viewer, waited for.
    struct Peer {
        QTcpSocket* socket = nullptr;
        explicit operator bool() const { return socket != nullptr; }
        void send(const std::string& bytes) {
            socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
            socket->flush();
        }
    };
    Peer nextViewer() {
        Peer peer;
        waitFor([&] {
            if (server_.hasPendingConnections()) peer.socket = server_.nextPendingConnection();
            return peer.socket != nullptr;
        });
        return peer;
    }
    // Waits until the viewer has closed its end.
    bool waitForViewerGone() {
        return waitFor([&] { return peer_->state() == QAbstractSocket::UnconnectedState; });
    }

  private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
};

const std::string redRecord = feedRecord({"0", "255", "0", "0", "1.5", "-2", "0"});

std::string coloured(int x, int y, const char* red, const char* green, const char* blue,
                     int id = 0) {
    return feedRecord(
        {std::to_string(id), red, green, blue, std::to_string(x), std::to_string(y), "0"});
}

// Whether the disc of a robot at world (x, y) is drawn: the pixel below its centre.
bool drawnAt(const TForm1& form, int x, int y) {
    return pixel(*form.Image1->bitmap(), pixelOf(x), pixelOf(y) + 4) != white;
}

class Listening : public ::testing::Test {
  protected:
    void startListening(uint16_t port) {
        form.EditServer->setText(QStringLiteral("127.0.0.1"));
        form.CSviewerPort->setValue(port);
        form.Button1Click();
    }
    void connect() {
        startListening(server.port());
        ASSERT_TRUE(server.waitForViewer());
    }
    // Sends bytes and waits until "data.txt" reads `log` in full.
    void sendAndWait(const std::string& bytes, const std::string& log) {
        server.send(bytes);
        ASSERT_TRUE(waitFor([&] { return fileText("data.txt") == log; }))
            << "data.txt: [" << fileText("data.txt") << "]";
    }
    const QImage& image() const { return *form.Image1->bitmap(); }

    TemporaryWorkDir dir;
    StderrCapture errors;
    TForm1 form;
    StreamServer server;
};

TEST_F(Listening, OneRecordDrawsARedDisc) {
    // Only the low 16 bits of the port value count.
    startListening(static_cast<uint16_t>(server.port()) + 65536);
    ASSERT_TRUE(server.waitForViewer());
    sendAndWait(redRecord, "\n\n");
    EXPECT_EQ(drawnBounds(image()), QRect(QPoint(405, 370), QPoint(424, 389)));
    expectDisc(image(), 405, 370, 425, 390, rgb(255, 0, 0));
    EXPECT_EQ(pixel(image(), 415, 380), black); // heading line (415, 380) ...
    EXPECT_EQ(pixel(image(), 424, 380), black); // ... to (425, 380)
    EXPECT_EQ(pixel(image(), 0, 0), black);     // cleared before it was drawn
    EXPECT_EQ(form.liveViewCount(), 1);
    EXPECT_EQ(errors.text(), "");
}

TEST_F(Listening, ThreeRecordsInOneReceiveAreLoggedCutByCut) {
    connect();
    // Ascending ids: one snapshot.
    std::string a = coloured(-10, 0, "255", "0", "0", 0);
    std::string b = coloured(0, 0, "0", "255", "0", 1);
    std::string c = coloured(10, 0, "0", "0", "255", 2);
    sendAndWait(a + b + c, b + c + "\n" + c + "\n\n\n");
    EXPECT_TRUE(drawnAt(form, -10, 0));
    EXPECT_TRUE(drawnAt(form, 0, 0));
    EXPECT_TRUE(drawnAt(form, 10, 0));
}

TEST_F(Listening, ARecordCutAcrossTwoReceives) {
    connect();
    std::string head = redRecord.substr(0, 20), tail = redRecord.substr(20);
    sendAndWait(head, head + "\n");
    EXPECT_TRUE(drawnBounds(image()).isEmpty());
    sendAndWait(tail, head + "\n\n\n");
    expectDisc(image(), 405, 370, 425, 390, rgb(255, 0, 0));
}

TEST_F(Listening, AnEmptyRecordEndsTheCuttingOfItsReceive) {
    connect();
    // b's id is not above a's, so b starts a new snapshot.
    std::string a = coloured(-10, 0, "255", "0", "0", 0);
    std::string b = coloured(0, 0, "0", "255", "0", 0);
    sendAndWait(a + "$" + b, "$" + b + "\n" + b + "\n");
    EXPECT_TRUE(drawnAt(form, -10, 0));
    EXPECT_FALSE(drawnAt(form, 0, 0));
    // The next receive cuts the rest, on a cleared bitmap. It brings only
    // another empty record: b arrived before any pause between the receives,
    // so how long the test took between them cannot change what is drawn.
    sendAndWait("$", "$" + b + "\n" + b + "\n$\n\n");
    EXPECT_FALSE(drawnAt(form, -10, 0));
    EXPECT_TRUE(drawnAt(form, 0, 0));
}

TEST_F(Listening, AShortRecordKeepsTheLaterValuesOfThePreviousOne) {
    connect();
    sendAndWait(redRecord, "\n\n");
    // Id and colour only; the "-30" without its ";" is dropped, so the position
    // stays that of the red record.
    sendAndWait("0;0;0;255;-30$", "\n\n\n\n");
    EXPECT_EQ(drawnBounds(image()), QRect(QPoint(405, 370), QPoint(424, 389)));
    expectDisc(image(), 405, 370, 425, 390, rgb(0, 0, 255));
}

struct ClearingCase {
    const char* name;
    bool memoryOn;
};

class LiveViewClearing : public Listening, public ::testing::WithParamInterface<ClearingCase> {};

TEST_P(LiveViewClearing, EveryHundredthRecordOfAReceive) {
    form.kreslitStopu->setChecked(GetParam().memoryOn);
    connect();
    // 101 short records on a grid, in one receive.
    std::string bytes, log;
    std::vector<std::string> cuts;
    for (int i = 0; i < 101; ++i) {
        cuts.push_back("0;255;0;0;" + std::to_string(-35 + 5 * (i % 11)) + ";" +
                       std::to_string(-35 + 5 * (i / 11)) + ";$");
        bytes += cuts.back();
    }
    for (size_t i = 1; i <= cuts.size(); ++i) {
        std::string rest;
        for (size_t j = i; j < cuts.size(); ++j)
            rest += cuts[j];
        log += rest + "\n";
    }
    sendAndWait(bytes, log + "\n");
    int drawn = 0;
    for (int i = 0; i < 101; ++i)
        drawn += drawnAt(form, -35 + 5 * (i % 11), -35 + 5 * (i / 11));
    EXPECT_EQ(drawn, GetParam().memoryOn ? 101 : 1);
    EXPECT_TRUE(drawnAt(form, -35 + 5 * (100 % 11), -35 + 5 * (100 / 11)));
}

INSTANTIATE_TEST_SUITE_P(Memory, LiveViewClearing,
                         ::testing::Values(ClearingCase{"off", false}, ClearingCase{"on", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A snapshot of many robots arrives in several receives of at most 4096 bytes;
// it is drawn whole, and the next snapshot (ids from 0 again) wipes it.
TEST_F(Listening, ASnapshotInSeveralReceivesIsDrawnWhole) {
    connect();
    auto snapshot = [](int shift) {
        std::string bytes;
        for (int i = 0; i < 120; ++i)
            bytes += coloured(-35 + 3 * (i % 20) + shift, -30 + 3 * (i / 20), "255", "0", "0", i);
        return bytes;
    };
    auto drawnOf = [&](int shift) {
        int drawn = 0;
        for (int i = 0; i < 120; ++i)
            drawn += drawnAt(form, -35 + 3 * (i % 20) + shift, -30 + 3 * (i / 20));
        return drawn;
    };
    std::string first = snapshot(0);
    ASSERT_GT(first.size(), static_cast<size_t>(LiveView::receiveSize));
    server.send(first);
    ASSERT_TRUE(waitFor([&] { return drawnOf(0) == 120; })) << drawnOf(0);
    server.send(snapshot(1));
    ASSERT_TRUE(waitFor([&] { return drawnOf(1) == 120; }));
    // Shifted by one unit, the first snapshot's discs lay where now only the
    // new ones are: the place of robot 0 before the shift is white again.
    EXPECT_EQ(pixel(image(), pixelOf(-35) - 7, pixelOf(-30) + 4), white);
    EXPECT_EQ(form.liveViewCount(), 1);
}

TEST_F(Listening, ZoomAndFitRedrawTheLastSnapshot) {
    connect();
    sendAndWait(redRecord, "\n\n");
    QWheelEvent wheel(QPointF(400, 400), form.Image1->mapToGlobal(QPointF(400, 400)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form.Image1, &wheel);
    // 12.5 pixels per unit about (400, 400): the disc from 1.5 - 1 to 1.5 + 1.
    expectDisc(image(), 406, 362, 431, 387, rgb(255, 0, 0));
    EXPECT_EQ(pixel(image(), 415, 384), rgb(255, 0, 0));
    form.ButtonFitClick(); // one robot: two units of margin around its place
    EXPECT_DOUBLE_EQ(form.view().scale, 720.0 / 4);
    EXPECT_EQ(pixel(image(), 504, 390), rgb(255, 0, 0)); // below the middle of the bitmap
}

// Ids ascend, but the second record comes after a pause of more than 25 ms
// without data: it starts a new snapshot and wipes the first.
TEST_F(Listening, APauseInTheStreamStartsASnapshot) {
    connect();
    sendAndWait(coloured(-10, 0, "255", "0", "0", 0), "\n\n");
    ASSERT_TRUE(drawnAt(form, -10, 0));
    QTest::qWait(2 * SnapshotDrawing::pauseMs); // the pause itself, not a wait for the viewer
    server.send(coloured(10, 0, "0", "255", "0", 1));
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 10, 0); }));
    EXPECT_FALSE(drawnAt(form, -10, 0));
}

TEST_F(Listening, WithoutTheLogNoDataTxtIsWritten) {
    form.checkLog->setChecked(false);
    writeFile("data.txt", "old");
    connect();
    server.send(redRecord);
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 1, -2); }));
    EXPECT_EQ(fileText("data.txt"), "old");
    EXPECT_EQ(errors.text(), "");
}

// The status line says that nothing listens where the view tried to connect.
TEST_F(Listening, AClosedPortShowsInTheStatusLine) {
    uint16_t closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    startListening(closedPort);
    ASSERT_TRUE(waitFor([&] { return form.liveViewCount() == 0; }));
    EXPECT_TRUE(form.StatusBar->text().startsWith(
        QStringLiteral("No connection to 127.0.0.1:%1: Nelze navázat spojení").arg(closedPort)))
        << form.StatusBar->text().toStdString();
}

TEST_F(Listening, TheStatusLineCountsTheRobotsOfTheLastSnapshot) {
    connect();
    server.send(coloured(-10, 0, "255", "0", "0", 0) + coloured(10, 0, "0", "255", "0", 1) +
                coloured(0, 10, "0", "0", "255", 2));
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 0, 10); }));
    form.updateStatus();
    EXPECT_TRUE(form.StatusBar->text().startsWith(
        QStringLiteral("Connected to 127.0.0.1:%1").arg(server.port())))
        << form.StatusBar->text().toStdString();
    EXPECT_TRUE(form.StatusBar->text().endsWith(QStringLiteral("3 robots")))
        << form.StatusBar->text().toStdString();
}

TEST_F(Listening, MemoryOnKeepsEarlierReceives) {
    form.kreslitStopu->setChecked(true);
    connect();
    sendAndWait(coloured(-10, 0, "255", "0", "0"), "\n\n");
    sendAndWait(coloured(10, 0, "0", "255", "0"), "\n\n\n\n");
    EXPECT_TRUE(drawnAt(form, -10, 0));
    EXPECT_TRUE(drawnAt(form, 10, 0));
}

TEST_F(Listening, TheServerClosingEndsTheView) {
    connect();
    server.send(redRecord);
    server.close();
    ASSERT_TRUE(waitFor([&] { return form.liveViewCount() == 0; }));
    expectDisc(image(), 405, 370, 425, 390, rgb(255, 0, 0));
    EXPECT_EQ(fileText("data.txt"), "\n\n");
    EXPECT_EQ(errors.text(), "Nelze přijmout data\n");
}

TEST_F(Listening, AfterADisconnectTheStatusLineGivesTheAgeOfThePicture) {
    connect();
    sendAndWait(redRecord, "\n\n");
    server.close();
    ASSERT_TRUE(waitFor([&] { return form.liveViewCount() == 0; }));
    QString status = form.StatusBar->text();
    EXPECT_TRUE(
        status.startsWith(QStringLiteral("Disconnected from 127.0.0.1:%1").arg(server.port())))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("last record 0 s ago"))) << status.toStdString();
    expectDisc(image(), 405, 370, 425, 390, rgb(255, 0, 0)); // the picture stays as drawn
    ASSERT_TRUE(
        waitFor([&] { return form.StatusBar->text().contains(QStringLiteral("1 s ago")); }));
}

TEST_F(Listening, ReconnectListensAgainAfterTheServerCloses) {
    form.setReconnect(true);
    connect();
    sendAndWait(redRecord, "\n\n");
    server.close();
    ASSERT_TRUE(waitFor([&] { return form.liveViewCount() == 0; }));
    StreamServer::Peer next = server.nextViewer();
    ASSERT_TRUE(next) << "no new connection";
    next.send(coloured(10, 0, "0", "255", "0"));
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 10, 0); }));
    EXPECT_EQ(form.liveViewCount(), 1);
    EXPECT_FALSE(form.StatusBar->text().contains(QStringLiteral("ago")))
        << form.StatusBar->text().toStdString();
}

TEST_F(Listening, ClosingTheWindowEndsTheView) {
    connect();
    sendAndWait(redRecord, "\n\n");
    form.close();
    EXPECT_TRUE(form.formClosing);
    EXPECT_EQ(form.liveViewCount(), 0);
    ASSERT_TRUE(server.waitForViewerGone()); // the socket is closed: nothing more is read
    EXPECT_EQ(fileText("data.txt"), "\n\n");
    EXPECT_EQ(errors.text(), "");
}

TEST_F(Listening, ALaterViewRunsWhileTheEarlierOneWaits) {
    connect();
    sendAndWait(coloured(-10, 0, "255", "0", "0"), "\n\n");
    StreamServer second;
    startListening(second.port());
    ASSERT_TRUE(second.waitForViewer());
    EXPECT_EQ(form.liveViewCount(), 2);
    server.send(coloured(10, 0, "0", "255", "0")); // waits unread
    second.send(coloured(0, 10, "0", "0", "255"));
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 0, 10); }));
    EXPECT_FALSE(drawnAt(form, 10, 0));
    second.close();
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 10, 0); }));
    EXPECT_EQ(form.liveViewCount(), 1);
    EXPECT_EQ(errors.text(), "Nelze přijmout data\n");
}

TEST_F(Listening, WithoutDataTxtTheViewStillDraws) {
    QDir().mkdir(QStringLiteral("data.txt")); // a directory cannot be opened as the log
    connect();
    server.send(redRecord);
    ASSERT_TRUE(waitFor([&] { return drawnAt(form, 1, -2); }));
    EXPECT_EQ(errors.text(), "Nelze vytvořit soubor data.txt\n");
}

TEST_F(Listening, TextThatNeverFormsARecordEndsTheViewBounded) {
    connect();
    std::string noise(4000, 'x');
    for (size_t sent = 0; sent <= ::LiveView::maxPendingText; sent += noise.size())
        server.send(noise);
    ASSERT_TRUE(waitFor([&] { return form.liveViewCount() == 0; }));
    EXPECT_EQ(errors.text(), "Přijatá data nelze rozdělit na záznamy\n");
    EXPECT_TRUE(drawnBounds(image()).isEmpty());
}

struct NoServerCase {
    const char* name;
    const char* host;
    const char* message;
};

class LiveViewWithoutServer : public Listening,
                              public ::testing::WithParamInterface<NoServerCase> {};

TEST_P(LiveViewWithoutServer, ReportsAndEnds) {
    uint16_t closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    writeFile("data.txt", "old");
    form.EditServer->setText(QString::fromLatin1(GetParam().host));
    form.CSviewerPort->setValue(closedPort);
    form.Button1Click();
    ASSERT_TRUE(waitFor([&] { return form.liveViewCount() == 0; }));
    EXPECT_EQ(errors.text(),
              std::string(GetParam().message) + "\nInvalid socket...Nelze přijmout data\n");
    EXPECT_TRUE(QFile::exists(QStringLiteral("data.txt")));
    EXPECT_EQ(fileText("data.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Failures, LiveViewWithoutServer,
                         ::testing::Values(NoServerCase{"notListening", "127.0.0.1",
                                                        "Nelze navázat spojení"},
                                           NoServerCase{"badAddress", "", "Špatná adresa"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
