#pragma once
// The viewer's main window Form1 of class TForm1: the drawing area Image1, the
// top row of controls for the live view and for playback, and the log Memo1.
// Controls keep their designer names (also as their objectName); handlers are
// named control plus event.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include "canvas.h"
#include "drawing.h"
#include "imagebox.h"
#include "liveview.h"
#include "playback.h"
#include "robotrecord.h"
#include "vcltimer.h"

namespace arena::view {

// The file-open dialog: the last confirmed file name, none at first, no filter.
struct OpenDialog {
    QString fileName;
    // Runs the dialog; true when the user confirmed a file.
    bool execute(QWidget* parent);
};

class TForm1 : public QWidget, private LiveViewHost, private PlaybackHost {
    Q_OBJECT

  public:
    // Builds the window and its controls, then runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    ImageBox* Image1;
    QCheckBox* kreslitStopu;
    QLineEdit* EditServer;
    QSpinBox* CSviewerPort;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button6;
    QPushButton* Button4;
    QPushButton* Button5;
    QPlainTextEdit* Memo1;
    OpenDialog OpenDialog1;
    VclTimer* Timer1;
    // Beyond the designed window, in a band below the designed client area
    // (designedArea) that the window grows by: whether live views write
    // "data.txt" (ticked at start), ids on the discs, discs of the body's true
    // size, framing every robot, and the status line.
    QCheckBox* checkLog;
    QCheckBox* checkIds;
    QCheckBox* checkTrueSize;
    QPushButton* ButtonFit;
    QLabel* StatusBar;
    // The designed client area, which the bitmap fills, and the band's height.
    static constexpr QRect designedArea{0, 0, 1008, 720};
    static constexpr int bandHeight = 26;

    void FormCreate();
    void FormClose();
    // Starts a live view of the server in EditServer at CSviewerPort (its low
    // 16 bits); a running view waits until this one has ended.
    void Button1Click();
    void Button2Click(); // choose the playback file
    void Button3Click(); // open it and start the timer
    void Button4Click(); // pause / resume
    void Button5Click(); // interval halved
    void Button6Click(); // interval doubled, wrapping as a 32-bit number
    // One playback step: reads records until the frame counter has moved on by one.
    void Timer1Timer();
    // Frames every robot of the last snapshot of the current live view.
    void ButtonFitClick();

    // The canvas of Image1.
    Canvas& canvas() { return Image1->canvas(); }
    int liveViewCount() const { return static_cast<int>(liveViews_.size()); }
    bool playbackOpen() const { return playback.isOpen(); }
    // World units to bitmap pixels; the designed view until zoomed or panned.
    const ViewTransform& view() const { return scene_.view; }
    // Zooms by 1.25 per notch about the bitmap pixel `at`.
    void zoomAt(QPointF at, double steps);
    void panBy(double dx, double dy);
    void setView(const ViewTransform& view);
    // Draws the world's boundary and obstacles under the robots from now on,
    // and ticks "True size": in a world, a disc of radius 1 seems to overlap walls.
    void setWorld(WorldPicture world);
    // Starts a new live view of the same server about a second after the
    // current one loses (or cannot make) its connection, as arenaweb does.
    void setReconnect(bool on) { reconnect_ = on; }
    // Refreshes the status line: connection state, records per second, robots.
    void updateStatus();

    // Program-wide state of the window thread.
    bool formClosing = false;
    Playback playback{*this};

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Canvas& drawingCanvas() override { return canvas(); }
    const Scene& drawingScene() const override { return scene_; }
    bool memoryOn() const override { return kreslitStopu->isChecked(); }
    bool logOn() const override { return checkLog->isChecked(); }
    bool windowClosing() const override { return formClosing; }
    bool isCurrent(const LiveView& view) const override;
    void liveViewEnded(LiveView& view) override;
    void liveViewStatus(LiveView& view, const QString& text) override;
    void processEvents() override;
    void logLine(const std::string& line) override;
    void playbackEnded() override;
    void playbackProblem(const std::string& text) override;
    void redrawLastSnapshot();
    void placeBand();

    std::vector<LiveView*> liveViews_; // oldest first; only the last one reads
    Scene scene_;
    QString connectionText_ = QStringLiteral("Not connected");
    QTimer statusTimer_;
    uint64_t lastRecordCount_ = 0;
    double recordsPerSecond_ = 0;
    // The ended view's last record, shown while no view is connected.
    QElapsedTimer staleSince_;
    bool stale_ = false;
    QString problemText_; // a playback file refused, until the next play
    bool reconnect_ = false;
    QTimer reconnectTimer_;
};

} // namespace arena::view
