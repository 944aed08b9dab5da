/*
 * Builds the main window and joins two sources of robots, live views and file playback, that draw
 * on one canvas with one shared scene. Clicks and timers start the work; the views and the
 * playback then call back through the host interfaces to reach the window and to report their end.
 * The last entry of liveViews_ is the current view, from which status, redraw and fit take their
 * data.
 */
#include "unit1.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>

#include "drawing.h"
#include "failurelines.h"
#include "playback.h"

namespace arena::view {

// Opens at the file chosen last. A cancelled dialog returns an empty name, and fileName then keeps
// its earlier value.
bool OpenDialog::execute(QWidget* parent) {
    QString chosen = QFileDialog::getOpenFileName(parent, QString(), fileName);
    if (chosen.isEmpty()) return false;
    fileName = chosen;
    return true;
}

namespace {

template <class Control> Control* control(QWidget* form, const char* name, QRect geometry) {
    auto* widget = new Control(form);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QPushButton* button(QWidget* form, const char* name, QRect geometry, const char* caption) {
    auto* widget = control<QPushButton>(form, name, geometry);
    widget->setText(QString::fromLatin1(caption));
    widget->setAutoDefault(false);
    return widget;
}

} // namespace

// The controls are made after setGeometry; resizeEvent uses them, and Qt holds that event back
// until the hidden window is shown.
TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Rucni simulace dvoukoloveho robota"));
    // The client area of the 1024 x 758 designer window.
    // The band of the added controls below it grows the window (it would
    // otherwise cover the drawing).
    setGeometry(202, 145, designedArea.width(), designedArea.height() + bandHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    // Created first, so that every other control lies above it.
    Image1 = control<ImageBox>(this, "Image1", QRect(0, 0, 1008, 720));

    kreslitStopu = control<QCheckBox>(this, "kreslitStopu", QRect(8, 8, 97, 25));
    kreslitStopu->setText(QStringLiteral("Memory on"));
    kreslitStopu->setBackgroundRole(QPalette::Window); // buttons default to the button colour
    kreslitStopu->setAutoFillBackground(true);
    kreslitStopu->setPalette(white);

    EditServer = control<QLineEdit>(this, "EditServer", QRect(112, 8, 129, 21));
    EditServer->setText(QStringLiteral("localhost"));

    CSviewerPort = control<QSpinBox>(this, "CSviewerPort", QRect(248, 8, 97, 22));
    // The range comes first: a spin box starts with 0 to 99 and would cut 2222 down to 99.
    CSviewerPort->setRange(INT_MIN, INT_MAX);
    CSviewerPort->setValue(2222);
    CSviewerPort->setFocusPolicy(Qt::StrongFocus);

    Button1 = button(this, "Button1", QRect(352, 8, 113, 22), "Start listening");
    Button1->setDefault(true);

    Edit1 = control<QLineEdit>(this, "Edit1", QRect(480, 8, 209, 21));
    Edit1->setText(QStringLiteral("file..."));

    Button2 = button(this, "Button2", QRect(688, 8, 33, 22), "...");
    Button3 = button(this, "Button3", QRect(736, 8, 41, 22), "play");
    Button6 = button(this, "Button6", QRect(784, 8, 41, 22), "slow");
    Button4 = button(this, "Button4", QRect(832, 8, 41, 22), "pause");
    Button5 = button(this, "Button5", QRect(880, 8, 41, 22), "fast");

    Memo1 = control<QPlainTextEdit>(this, "Memo1", QRect(8, 648, 993, 65));
    Memo1->setTabChangesFocus(true);

    auto whiteBox = [&](const char* name, QRect geometry, const char* caption) {
        auto* box = control<QCheckBox>(this, name, geometry);
        box->setText(QString::fromLatin1(caption));
        box->setBackgroundRole(QPalette::Window);
        box->setAutoFillBackground(true);
        box->setPalette(white);
        return box;
    };
    checkLog = whiteBox("checkLog", QRect(), "Log");
    checkLog->setChecked(true);
    checkIds = whiteBox("checkIds", QRect(), "Ids");
    checkTrueSize = whiteBox("checkTrueSize", QRect(), "True size");
    ButtonFit = button(this, "ButtonFit", QRect(), "fit");
    StatusBar = control<QLabel>(this, "StatusBar", QRect());
    StatusBar->setAutoFillBackground(true);
    StatusBar->setPalette(white);
    placeBand();

    Timer1 = new VclTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(40);

    QWidget* tabOrder[] = {kreslitStopu, Button1,  EditServer, CSviewerPort,  Edit1,
                           Button2,      Button3,  Button4,    Button5,       Button6,
                           Memo1,        checkLog, checkIds,   checkTrueSize, ButtonFit};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Timer1, &VclTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ButtonFit, &QPushButton::clicked, this, &TForm1::ButtonFitClick);
    connect(checkIds, &QCheckBox::toggled, this, [this](bool on) {
        scene_.showIds = on;
        redrawLastSnapshot();
    });
    connect(checkTrueSize, &QCheckBox::toggled, this, [this](bool on) {
        scene_.trueSize = on;
        redrawLastSnapshot();
    });
    reconnectTimer_.setSingleShot(true);
    reconnectTimer_.setInterval(1000);
    // Looks again when the second is over, as the window may have closed or a click on Button1 may
    // have started a view meanwhile.
    connect(&reconnectTimer_, &QTimer::timeout, this, [this] {
        if (!formClosing && liveViews_.empty()) Button1Click();
    });
    connect(Image1, &ImageBox::wheelTurned, this, &TForm1::zoomAt);
    connect(Image1, &ImageBox::dragged, this, &TForm1::panBy);
    connect(&statusTimer_, &QTimer::timeout, this, [this] {
        uint64_t count = 0;
        if (!liveViews_.empty()) count = liveViews_.back()->drawing().recordsDrawn();
        // Runs once a second, so the difference is the rate. A new current view can count from a
        // lower number: after 500, a count of 20 shows 0 instead of wrapping, and 75 a second
        // later shows 55.
        recordsPerSecond_ =
            count >= lastRecordCount_ ? static_cast<double>(count - lastRecordCount_) : 0;
        lastRecordCount_ = count;
        updateStatus();
    });
    statusTimer_.start(1000);
    updateStatus();

    // Must come while Image1 still has its designed 1008 by 720, which becomes the bitmap's size.
    FormCreate();
}

TForm1::~TForm1() {
    // A copy is walked because liveViewEnded erases from liveViews_, which would upset this loop
    // if a stop reports its end at once.
    for (LiveView* view : std::vector<LiveView*>(liveViews_))
        view->stop();
}

void TForm1::FormCreate() {
    // The first use of the canvas creates the bitmap at the image's present size.
    canvas().moveTo(400, 400);
}

void TForm1::FormClose() {
    // Set before the stops, so that a view ending through them starts no reconnect; it also makes
    // a running playback tick end.
    formClosing = true;
    for (LiveView* view : std::vector<LiveView*>(liveViews_))
        view->stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, or else the default button Button1.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Null when the focus is on something other than a button, such as EditServer; Button1 is
        // then pressed.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : Button1)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    // The image control fills the client area above the band; its bitmap
    // keeps its size. The log box keeps to the bottom of that area and the
    // band to the window's bottom edge, however the window is sized.
    const int imageHeight = std::max(height() - bandHeight, 40);
    // At the designed 1008 by 746 this gives an image of 1008 by 720 and a log box at (8, 648) of
    // 993 by 65, the same as in the constructor. The lower limits of 40 keep the sizes positive in
    // a tiny window.
    Image1->setGeometry(0, 0, width(), imageHeight);
    Memo1->setGeometry(8, imageHeight - 72, std::max(width() - 15, 40), 65);
    placeBand();
    QWidget::resizeEvent(event);
}

void TForm1::placeBand() {
    // The same clamp as in resizeEvent, so the band starts 3 pixels below the image: at 723 for a
    // height of 746. Change both together.
    const int top = std::max(height() - bandHeight, 40) + 3;
    checkLog->setGeometry(8, top, 49, 20);
    checkIds->setGeometry(60, top, 49, 20);
    checkTrueSize->setGeometry(112, top, 81, 20);
    ButtonFit->setGeometry(196, top - 1, 41, 22);
    StatusBar->setGeometry(244, top, std::max(width() - 252, 40), 20);
}

void TForm1::zoomAt(QPointF at, double steps) {
    ViewTransform next = scene_.view;
    next.zoomAbout(at.x(), at.y(), std::pow(1.25, steps));
    setView(next);
}

void TForm1::panBy(double dx, double dy) {
    ViewTransform next = scene_.view;
    next.pan(dx, dy);
    setView(next);
}

void TForm1::setView(const ViewTransform& view) {
    scene_.view = view;
    redrawLastSnapshot();
    updateStatus();
}

void TForm1::setWorld(WorldPicture world) {
    scene_.world = std::move(world);
    // This redraws through the toggled handler only if the box was not ticked yet, hence the
    // separate clear below.
    checkTrueSize->setChecked(true);
    if (!memoryOn()) clearScene(canvas(), scene_);
}

void TForm1::redrawLastSnapshot() {
    // With "Memory on" the trail stays as drawn; the next records follow the new view.
    if (memoryOn()) return;
    clearScene(canvas(), scene_);
    // Only a live view keeps its places; robots drawn by playback are gone after the clear until
    // their next records are read.
    if (!liveViews_.empty())
        drawPlaces(liveViews_.back()->drawing().lastSnapshot(), canvas(), scene_);
}

void TForm1::ButtonFitClick() {
    if (liveViews_.empty()) return;
    const auto& places = liveViews_.back()->drawing().lastSnapshot();
    if (places.empty()) return;
    setView(fitView(places, canvas().width(), canvas().height()));
}

void TForm1::updateStatus() {
    QString text = connectionText_;
    text += QStringLiteral("  |  %1 records/s").arg(recordsPerSecond_, 0, 'f', 0);
    size_t robots = liveViews_.empty() ? 0 : liveViews_.back()->drawing().lastSnapshot().size();
    text += QStringLiteral("  |  %1 robots").arg(robots);
    if (!scene_.view.isDefault())
        text += QStringLiteral("  |  zoom %1 px/unit").arg(scene_.view.scale, 0, 'g', 3);
    // The picture stays as drawn after a disconnect; the status says how old it is.
    bool connected = !liveViews_.empty() && liveViews_.back()->connected();
    if (stale_ && !connected) {
        // An invalid timer stands for a view that connected but got no record. The division drops
        // the fraction: 1999 ms shows as 1 s.
        if (staleSince_.isValid())
            text += QStringLiteral("  |  last record %1 s ago").arg(staleSince_.elapsed() / 1000);
        else
            text += QStringLiteral("  |  no record received");
    }
    if (!problemText_.isEmpty()) text += QStringLiteral("  |  ") + problemText_;
    StatusBar->setText(text);
}

void TForm1::liveViewStatus(LiveView& view, const QString& text) {
    (void)view;
    connectionText_ = text;
    updateStatus();
}

void TForm1::processEvents() {
    // Handlers run inside this call, so a click, a close or another Timer1 tick can come in the
    // middle of Playback::tick.
    QCoreApplication::processEvents();
}

void TForm1::logLine(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
}

void TForm1::playbackEnded() {
    Timer1->setEnabled(false);
}

void TForm1::playbackProblem(const std::string& text) {
    problemText_ = QString::fromLocal8Bit(text.c_str());
    updateStatus();
}

bool TForm1::isCurrent(const LiveView& view) const {
    return !liveViews_.empty() && liveViews_.back() == &view;
}

void TForm1::liveViewEnded(LiveView& view) {
    auto found = std::find(liveViews_.begin(), liveViews_.end(), &view);
    if (found == liveViews_.end()) return;
    // Worked out before erase, which invalidates found. Of three views, the end of the third
    // resumes the second; the end of the first or second leaves the third reading.
    bool wasCurrent = found + 1 == liveViews_.end();
    liveViews_.erase(found);
    // Deferred, because the view may still be running the code that called this and is read again
    // below.
    view.deleteLater();
    // A refused attempt does not touch staleSince_, so the age still counts from the last view
    // that had a connection.
    if (wasCurrent && view.everConnected()) {
        stale_ = true;
        staleSince_ = view.lastRecordTime();
    }
    if (wasCurrent && !liveViews_.empty()) liveViews_.back()->resume();
    if (wasCurrent && liveViews_.empty() && reconnect_ && !view.stopped() && !formClosing)
        reconnectTimer_.start();
    updateStatus();
}

void TForm1::Button1Click() {
    // Keeps the low 16 bits: 67758 becomes 2222 and -1 becomes 65535.
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(CSviewerPort->value()));
    // The reconnect timer comes here too, so it uses the server and port that stand in the fields
    // at that moment.
    liveViews_.push_back(new LiveView(*this, EditServer->text(), port, "data.txt", this));
}

void TForm1::Button2Click() {
    if (OpenDialog1.execute(this)) Edit1->setText(OpenDialog1.fileName);
}

void TForm1::Button3Click() {
    // Cleared before open, which can set a new problem through playbackProblem. The path is the
    // one held by OpenDialog1; Edit1 is not read.
    problemText_.clear();
    updateStatus();
    if (playback.open(QFile::encodeName(OpenDialog1.fileName).toStdString()))
        Timer1->setEnabled(true);
}

void TForm1::Button4Click() {
    Timer1->setEnabled(!Timer1->enabled());
    Button4->setText(Button4->text() == QLatin1String("pause") ? QStringLiteral("resume")
                                                               : QStringLiteral("pause"));
}

void TForm1::Button5Click() {
    // Whole-number halving: 40, 20, 10, 5, 2. Doubling does not undo each step, as 2 gives 4 and
    // not 5.
    Timer1->setInterval(Timer1->interval() / 2);
}

void TForm1::Button6Click() {
    Timer1->setInterval(Timer1->interval() * 2u);
}

void TForm1::Timer1Timer() {
    playback.tick();
}

} // namespace arena::view
