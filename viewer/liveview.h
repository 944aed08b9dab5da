#pragma once
// One live view: a connection to the server's viewer port whose stream is cut
// into records, each drawn as it is cut, every cut logged to "data.txt".
//
// The view is driven by the socket's events instead of blocking the window.
// Each receive takes at most 4096 bytes and cuts all of its records; receives
// follow each other until a few milliseconds have passed, then the window's
// events are processed before the next batch, so the window answers input and
// repaints at its own rate however fast records arrive. Views nest: only the
// newest running view reads its socket, an earlier one waits until every later
// one has ended.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include "canvas.h"
#include "drawing.h"
#include "robotrecord.h"

namespace arena::view {

class LiveView;

// What a live view needs from the window that runs it.
class LiveViewHost {
  public:
    virtual Canvas& drawingCanvas() = 0;
    virtual const Scene& drawingScene() const = 0;
    virtual bool memoryOn() const = 0;                      // "Memory on" ticked: never clear
    virtual bool logOn() const = 0;                         // "Log" ticked: write "data.txt"
    virtual bool windowClosing() const = 0;                 // the window has begun to close
    virtual bool isCurrent(const LiveView& view) const = 0; // the newest running view
    virtual void liveViewEnded(LiveView& view) = 0;
    // The view's connection state changed: a short text for the status bar.
    virtual void liveViewStatus(LiveView& view, const QString& text) = 0;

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
    // Receives follow each other for this long before the window's events run.
    static constexpr int batchMs = 5;

    // Creates "data.txt" at logPath anew (unless the host's log is off) and
    // connects to host:port.
    LiveView(LiveViewHost& host, const QString& hostName, uint16_t port, std::string logPath,
             QObject* parent = nullptr);
    ~LiveView() override;

    // Ends the view without a message: the window is closing.
    void stop();
    // Carries on where the view stood; the host calls it when the view becomes
    // the current one again.
    void resume();
    bool ended() const { return phase_ == Phase::ended; }
    bool connected() const { return phase_ == Phase::receiving; }
    // True once the view has been connected, also after it ended.
    bool everConnected() const { return connectOk_; }
    // Started at each receive that drew a record; invalid before the first.
    const QElapsedTimer& lastRecordTime() const { return lastRecord_; }
    // Ended by the window (stop) rather than by the connection.
    bool stopped() const { return stopped_; }
    const SnapshotDrawing& drawing() const { return drawing_; }

  private:
    enum class Phase { connecting, receiving, ended };
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void connectFailed(QAbstractSocket::SocketError error);
    void dataArrived();
    void pump();
    bool receive();
    void cutAll();
    void schedulePump();
    void log();
    void flushLog();
    void finish();

    LiveViewHost& host_;
    QTcpSocket socket_;
    QString peer_;
    std::string hostName_; // for the messages
    uint16_t port_ = 0;
    std::string logPath_;
    std::unique_ptr<std::FILE, Closer> logFile_;
    std::string logBuffer_; // the lines of the current receive
    bool logging_ = false;
    Phase phase_ = Phase::connecting;
    bool connectDone_ = false;
    bool connectOk_ = false;
    bool pumpPending_ = false;
    // Pause detection: when the socket was last read empty, and whether the
    // data that came next came after a pause.
    QElapsedTimer drainedAt_;
    bool drained_ = true;
    bool pauseBefore_ = false;
    StreamCutter cutter_;
    SnapshotDrawing drawing_;
    QElapsedTimer lastRecord_;
    bool stopped_ = false;
};

} // namespace arena::view
