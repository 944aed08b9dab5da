#pragma once
// One live view: a connection to the server's viewer port whose stream is cut
// into records, each drawn as it is cut, every cut logged to "data.txt".
//
// The view is driven by the socket's events instead of blocking the window.
// Each receive (at most 4096 bytes) resets the drawn count; the records of a
// receive are cut and drawn one at a time with the window's events processed
// between them. Views nest: only the newest running view reads its socket, an
// earlier one waits until every later one has ended.

#include <cstdint>
#include <cstdio>
#include <string>

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include "canvas.h"
#include "robotrecord.h"

class LiveView;

// What a live view needs from the window that runs it.
class LiveViewHost {
  public:
    virtual Canvas& drawingCanvas() = 0;
    virtual bool memoryOn() const = 0;                      // "Memory on" ticked: never clear
    virtual bool windowClosing() const = 0;                 // the window has begun to close
    virtual bool isCurrent(const LiveView& view) const = 0; // the newest running view
    virtual void liveViewEnded(LiveView& view) = 0;

  protected:
    ~LiveViewHost() = default;
};

class LiveView : public QObject {
    Q_OBJECT

  public:
    // Largest receive, bytes.
    static constexpr qint64 receiveSize = 4096;
    // Received text that does not cut into records stays below this many bytes;
    // a stream that piles up more is no viewer stream and ends the view.
    static constexpr size_t maxPendingText = 64 * 1024;

    // Creates "data.txt" at logPath anew and connects to host:port.
    LiveView(LiveViewHost& host, const QString& hostName, uint16_t port, std::string logPath,
             QObject* parent = nullptr);
    ~LiveView() override;

    // Ends the view without a message: the window is closing.
    void stop();
    // Carries on where the view stood; the host calls it when the view becomes
    // the current one again.
    void resume();
    bool ended() const { return phase_ == Phase::ended; }

  private:
    enum class Phase { connecting, receiving, cutting, ended };

    void connectFailed(QAbstractSocket::SocketError error);
    void pump();
    void receive();
    void cutOne();
    void schedulePump();
    void log(const std::string& line);
    void finish();

    LiveViewHost& host_;
    QTcpSocket socket_;
    std::string logPath_;
    std::FILE* logFile_ = nullptr;
    Phase phase_ = Phase::connecting;
    bool connectDone_ = false;
    bool connectOk_ = false;
    bool pumpPending_ = false;
    StreamCutter cutter_;
};
