#include "liveview.h"

#include <QMetaObject>

#include "drawing.h"
#include "messages.h"

LiveView::LiveView(LiveViewHost& host, const QString& hostName, uint16_t port, std::string logPath,
                   QObject* parent)
    : QObject(parent), host_(host), logPath_(std::move(logPath)) {
    // A view that waits under a newer one leaves its data in the system's
    // buffers instead of piling it up here.
    socket_.setReadBufferSize(64 * 1024);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connectDone_ = true;
        connectOk_ = true;
        schedulePump();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (!connectDone_)
            connectFailed(error);
        else
            schedulePump();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &LiveView::schedulePump);
    connect(&socket_, &QTcpSocket::disconnected, this, &LiveView::schedulePump);
    socket_.connectToHost(hostName, port, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
}

LiveView::~LiveView() {
    if (logFile_) std::fclose(logFile_);
}

void LiveView::connectFailed(QAbstractSocket::SocketError error) {
    connectDone_ = true;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        errorLine("Špatná adresa");
        break;
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::UnsupportedSocketOperationError:
        errorLine("Nelze vytvořit soket");
        break;
    default:
        errorLine("Nelze navázat spojení");
        break;
    }
    errorText("Invalid socket...");
    schedulePump();
}

void LiveView::stop() {
    if (phase_ != Phase::ended) finish();
}

void LiveView::resume() {
    schedulePump();
}

void LiveView::schedulePump() {
    if (pumpPending_ || phase_ == Phase::ended) return;
    pumpPending_ = true;
    QMetaObject::invokeMethod(this, &LiveView::pump, Qt::QueuedConnection);
}

void LiveView::pump() {
    pumpPending_ = false;
    if (phase_ == Phase::ended || !host_.isCurrent(*this)) return;
    switch (phase_) {
    case Phase::connecting:
        if (!connectDone_) return;
        logFile_ = std::fopen(logPath_.c_str(), "w");
        if (!logFile_) errorLine("Nelze vytvořit soubor " + logPath_);
        if (!connectOk_) {
            errorLine("Nelze přijmout data");
            finish();
            return;
        }
        phase_ = Phase::receiving;
        receive();
        return;
    case Phase::receiving:
        receive();
        return;
    case Phase::cutting:
        cutOne();
        return;
    case Phase::ended:
        return;
    }
}

void LiveView::receive() {
    if (socket_.bytesAvailable() > 0) {
        QByteArray bytes = socket_.read(receiveSize);
        if (cutter_.receiveBuffer.size() + static_cast<size_t>(bytes.size()) > maxPendingText) {
            errorLine("Přijatá data nelze rozdělit na záznamy");
            finish();
            return;
        }
        cutter_.receiveBuffer.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        cutter_.drawnCount = 0;
        phase_ = Phase::cutting;
        cutOne();
        return;
    }
    // Nothing left to read: a connection that is gone, closed by the server or
    // failed, ends the view; otherwise the next readyRead brings data.
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        errorLine("Nelze přijmout data");
        finish();
    }
}

void LiveView::cutOne() {
    const bool closing = host_.windowClosing();
    const bool drew = cutAndDraw(cutter_, host_.memoryOn(), closing, host_.drawingCanvas());
    log(cutter_.receiveBuffer);
    if (!drew) {
        if (logFile_) std::fflush(logFile_);
        phase_ = Phase::receiving;
        if (closing) {
            finish();
            return;
        }
        if (socket_.bytesAvailable() > 0 || socket_.state() != QAbstractSocket::ConnectedState)
            schedulePump();
        return;
    }
    // The next record is cut after the window's pending events.
    schedulePump();
}

void LiveView::log(const std::string& line) {
    if (!logFile_) return;
    std::fwrite(line.data(), 1, line.size(), logFile_);
    std::fputc('\n', logFile_);
}

void LiveView::finish() {
    phase_ = Phase::ended;
    if (logFile_) {
        std::fclose(logFile_);
        logFile_ = nullptr;
    }
    socket_.abort();
    host_.liveViewEnded(*this);
}
