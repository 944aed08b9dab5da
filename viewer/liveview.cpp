/*
 * Runs one connection as a state machine driven by socket events. The events only queue pump,
 * which works from the event loop: it settles the connection result, then receives in timed
 * batches while cutAll cuts, logs and draws the records. When the host does not call the view
 * current, pump returns without reading, and resume queues it again. Every end goes through
 * finish, which closes the log and the socket before it tells the host.
 */
#include "liveview.h"

#include <QMetaObject>

#include "failurelines.h"
#include "viewermessages.h"

namespace arena::view {

LiveView::LiveView(LiveViewHost& host, const QString& hostName, uint16_t port, std::string logPath,
                   QObject* parent)
    : QObject(parent), host_(host), logPath_(std::move(logPath)) {
    peer_ = hostName + QLatin1Char(':') + QString::number(port);
    hostName_ = hostName.toStdString();
    port_ = port;
    // A view that waits under a newer one leaves its data in the system's
    // buffers instead of piling it up here.
    socket_.setReadBufferSize(64 * 1024);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connectDone_ = true;
        connectOk_ = true;
        schedulePump();
    });
    // An error after the connection, the server closing it included, only queues a pump: receive
    // reads the bytes still buffered before it looks at the socket's state.
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (!connectDone_)
            connectFailed(error);
        else
            schedulePump();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &LiveView::dataArrived);
    connect(&socket_, &QTcpSocket::disconnected, this, &LiveView::schedulePump);
    host_.liveViewStatus(*this, QStringLiteral("Connecting to ") + peer_);
    socket_.connectToHost(hostName, port, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
}

LiveView::~LiveView() {
    flushLog();
}

void LiveView::connectFailed(QAbstractSocket::SocketError error) {
    connectDone_ = true;
    const ViewerMessages& text = viewerMessages();
    std::string line = arena::fillIn(text.cannotConnect, {hostName_, std::to_string(port_)});
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        line = arena::fillIn(text.badAddress, {hostName_});
        break;
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::UnsupportedSocketOperationError:
        line = text.socketFailed;
        break;
    default:
        break;
    }
    errorLine(line);
    if (!text.invalidSocket.empty()) errorText(std::string(text.invalidSocket));
    host_.liveViewStatus(*this, QStringLiteral("No connection to ") + peer_ + QStringLiteral(": ") +
                                    QString::fromStdString(line));
    schedulePump();
}

void LiveView::stop() {
    // Set before finish, so that the host already sees stopped() when liveViewEnded is called.
    stopped_ = true;
    if (phase_ != Phase::ended) finish();
}

void LiveView::resume() {
    schedulePump();
}

void LiveView::dataArrived() {
    if (drained_) {
        // Only the first arrival after a drain measures the pause; clearing the flag keeps a later
        // one from overwriting the result before receive uses it. Data 30 ms after the drain
        // counts as after a pause, data after 10 ms does not.
        drained_ = false;
        pauseBefore_ = drainedAt_.isValid() && drainedAt_.elapsed() >= SnapshotDrawing::pauseMs;
    }
    schedulePump();
}

void LiveView::schedulePump() {
    if (pumpPending_ || phase_ == Phase::ended) return;
    pumpPending_ = true;
    QMetaObject::invokeMethod(this, &LiveView::pump, Qt::QueuedConnection);
}

void LiveView::pump() {
    // Cleared first, so that schedulePump can queue the next run from inside this one.
    pumpPending_ = false;
    if (phase_ == Phase::ended || !host_.isCurrent(*this)) return;
    if (phase_ == Phase::connecting) {
        if (!connectDone_) return;
        // The log is opened before the result of the connection is looked at, so with the log on a
        // failed connection also empties the file.
        logging_ = host_.logOn();
        if (logging_) {
            logFile_.reset(std::fopen(logPath_.c_str(), "w"));
            if (!logFile_)
                errorLine(arena::fillIn(viewerMessages().cannotCreate, {logPath_}));
            else
                std::setvbuf(logFile_.get(), nullptr, _IONBF, 0); // logBuffer_ is the buffer
        }
        if (!connectOk_) {
            messageLine(viewerMessages().noData);
            finish();
            return;
        }
        phase_ = Phase::receiving;
        host_.liveViewStatus(*this, QStringLiteral("Connected to ") + peer_);
    }
    QElapsedTimer batch;
    batch.start();
    while (receive()) {
        if (phase_ == Phase::ended) return;
        if (batch.elapsed() >= batchMs) {
            // The rest after the window's pending events.
            schedulePump();
            return;
        }
    }
}

bool LiveView::receive() {
    if (socket_.bytesAvailable() > 0) {
        QByteArray bytes = socket_.read(receiveSize);
        if (socket_.bytesAvailable() == 0) {
            drained_ = true;
            drainedAt_.start();
        }
        // Checked before the append: 61440 bytes pending plus 4096 new make 65536 and pass, one
        // byte more ends the view.
        if (cutter_.pendingSize() + static_cast<size_t>(bytes.size()) > maxPendingText) {
            errorLine(std::string(viewerMessages().notRecords));
            finish();
            return false;
        }
        cutter_.append(bytes.constData(), static_cast<size_t>(bytes.size()), pauseBefore_);
        pauseBefore_ = false;
        uint64_t drawnBefore = drawing_.recordsDrawn();
        cutAll();
        if (drawing_.recordsDrawn() != drawnBefore) lastRecord_.start();
        return phase_ != Phase::ended;
    }
    // Nothing left to read: a connection that is gone, closed by the server or
    // failed, ends the view; otherwise the next readyRead brings data.
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        messageLine(viewerMessages().noData);
        finish();
    }
    return false;
}

void LiveView::cutAll() {
    // Read once per receive, so unticking the log pauses it in mid-stream. A view that opened no
    // file when its connection was settled cannot start logging later.
    logging_ = logFile_ && host_.logOn();
    for (;;) {
        const bool closing = host_.windowClosing();
        StreamCutter::Cut cut = cutter_.cut();
        // Logged before the result is looked at, so the cut that finds no record adds a line too:
        // a receive with three records writes four lines.
        log();
        if (cut != StreamCutter::Cut::record || closing) {
            flushLog();
            if (closing) finish();
            return;
        }
        robotProperties robot;
        robotFromValues(robot, cutter_.values());
        drawing_.draw(robot, cutter_.cutAfterPause(), host_.memoryOn(), host_.drawingCanvas(),
                      host_.drawingScene());
    }
}

void LiveView::log() {
    if (!logging_) return;
    std::string_view rest = cutter_.pending();
    logBuffer_.append(rest.data(), rest.size());
    logBuffer_ += '\n';
}

void LiveView::flushLog() {
    if (logFile_ && !logBuffer_.empty())
        std::fwrite(logBuffer_.data(), 1, logBuffer_.size(), logFile_.get());
    logBuffer_.clear();
}

// The phase changes before the abort, because abort can emit disconnected and schedulePump must
// then return at once. The host must not delete the view inside liveViewEnded, since receive still
// reads members after finish returns.
void LiveView::finish() {
    // A failed connection keeps its own status text.
    if (connectOk_) host_.liveViewStatus(*this, QStringLiteral("Disconnected from ") + peer_);
    phase_ = Phase::ended;
    flushLog();
    logFile_.reset();
    socket_.abort();
    host_.liveViewEnded(*this);
}

} // namespace arena::view
