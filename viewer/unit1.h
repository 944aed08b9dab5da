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
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "canvas.h"
#include "liveview.h"
#include "robotrecord.h"
#include "vcltimer.h"

// The image control: a bitmap of fixed size, created with the control's size
// the first time its canvas is used, shown centred in the control.
class ImageBox : public QWidget {
    Q_OBJECT

  public:
    explicit ImageBox(QWidget* parent = nullptr);
    ~ImageBox() override;
    Canvas& canvas();
    // The bitmap; null until the canvas has first been used.
    const QImage* bitmap() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    class WidgetCanvas;
    std::unique_ptr<WidgetCanvas> canvas_;
};

// The file-open dialog: the last confirmed file name, none at first, no filter.
struct OpenDialog {
    QString fileName;
    // Runs the dialog; true when the user confirmed a file.
    bool execute(QWidget* parent);
};

class TForm1 : public QWidget, private LiveViewHost {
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

    // The canvas of Image1.
    Canvas& canvas() { return Image1->canvas(); }
    int liveViewCount() const { return static_cast<int>(liveViews_.size()); }
    bool playbackOpen() const { return playbackFile_ != nullptr; }

    // Program-wide state of the window thread.
    bool formClosing = false;
    RecordValues playbackValues{}; // the 25 numbers read last
    float previousFrame = 0;       // frame counter of the record before the newest
    int32_t tickCount = 0;         // completed playback ticks

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Canvas& drawingCanvas() override { return canvas(); }
    bool memoryOn() const override { return kreslitStopu->isChecked(); }
    bool windowClosing() const override { return formClosing; }
    bool isCurrent(const LiveView& view) const override;
    void liveViewEnded(LiveView& view) override;
    void endPlayback();

    std::vector<LiveView*> liveViews_; // oldest first; only the last one reads
    std::FILE* playbackFile_ = nullptr;
    std::string playbackPath_;
    bool playbackUnreadable_ = false; // the file holds text that is not a number
    bool tickRunning_ = false;
};
