#include "unit1.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>

#include "drawing.h"
#include "messages.h"
#include "playback.h"

class ImageBox::WidgetCanvas : public ImageCanvas {
  public:
    WidgetCanvas(QWidget& widget, int width, int height)
        : ImageCanvas(width, height), widget_(widget) {}

  protected:
    void changed() override { widget_.update(); }

  private:
    QWidget& widget_;
};

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

ImageBox::~ImageBox() = default;

Canvas& ImageBox::canvas() {
    if (!canvas_) canvas_ = std::make_unique<WidgetCanvas>(*this, width(), height());
    return *canvas_;
}

const QImage* ImageBox::bitmap() const {
    return canvas_ ? &canvas_->image() : nullptr;
}

void ImageBox::paintEvent(QPaintEvent*) {
    if (!canvas_) return;
    QPainter painter(this);
    const QImage& image = canvas_->image();
    painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}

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

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Rucni simulace dvoukoloveho robota"));
    // The client area of the 1024 x 758 designer window.
    setGeometry(202, 145, 1008, 720);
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

    Timer1 = new VclTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(40);

    QWidget* tabOrder[] = {kreslitStopu, Button1, EditServer, CSviewerPort, Edit1, Button2,
                           Button3,      Button4, Button5,    Button6,      Memo1};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Timer1, &VclTimer::timeout, this, &TForm1::Timer1Timer);

    FormCreate();
}

TForm1::~TForm1() {
    for (LiveView* view : std::vector<LiveView*>(liveViews_))
        view->stop();
    if (playbackFile_) std::fclose(playbackFile_);
}

void TForm1::FormCreate() {
    // The first use of the canvas creates the bitmap at the image's present size.
    canvas().moveTo(400, 400);
}

void TForm1::FormClose() {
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
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : Button1)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    // The image control fills the client area; its bitmap keeps its size.
    Image1->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool TForm1::isCurrent(const LiveView& view) const {
    return !liveViews_.empty() && liveViews_.back() == &view;
}

void TForm1::liveViewEnded(LiveView& view) {
    auto found = std::find(liveViews_.begin(), liveViews_.end(), &view);
    if (found == liveViews_.end()) return;
    bool wasCurrent = found + 1 == liveViews_.end();
    liveViews_.erase(found);
    view.deleteLater();
    if (wasCurrent && !liveViews_.empty()) liveViews_.back()->resume();
}

void TForm1::Button1Click() {
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(CSviewerPort->value()));
    liveViews_.push_back(new LiveView(*this, EditServer->text(), port, "data.txt", this));
}

void TForm1::Button2Click() {
    if (OpenDialog1.execute(this)) Edit1->setText(OpenDialog1.fileName);
}

void TForm1::Button3Click() {
    QByteArray path = QFile::encodeName(OpenDialog1.fileName);
    std::FILE* file = path.isEmpty() ? nullptr : std::fopen(path.constData(), "r");
    if (!file) {
        errorLine(path.isEmpty() ? std::string("Nelze otevřít soubor: není vybrán")
                                 : "Nelze otevřít soubor " + path.toStdString());
        return;
    }
    if (playbackFile_) std::fclose(playbackFile_);
    playbackFile_ = file;
    playbackPath_ = path.toStdString();
    playbackUnreadable_ = false;
    Timer1->setEnabled(true);
}

void TForm1::Button4Click() {
    Timer1->setEnabled(!Timer1->enabled());
    Button4->setText(Button4->text() == QLatin1String("pause") ? QStringLiteral("resume")
                                                               : QStringLiteral("pause"));
}

void TForm1::Button5Click() {
    Timer1->setInterval(Timer1->interval() / 2);
}

void TForm1::Button6Click() {
    Timer1->setInterval(Timer1->interval() * 2u);
}

void TForm1::endPlayback() {
    if (playbackFile_) std::fclose(playbackFile_);
    playbackFile_ = nullptr;
    Timer1->setEnabled(false);
}

void TForm1::Timer1Timer() {
    // A tick that falls due while one runs (inside its event processing) is
    // skipped: nested ticks could pile up without bound on a long frame.
    if (tickRunning_) return;
    tickRunning_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{tickRunning_};

    if (!kreslitStopu->isChecked() && tickCount % 5 == 0) clearDrawing(canvas());
    for (;;) {
        QCoreApplication::processEvents();
        if (!playbackFile_ || std::feof(playbackFile_) || playbackUnreadable_ || formClosing) {
            endPlayback();
            return;
        }
        previousFrame = playbackValues[0];
        if (readValues(playbackFile_, recordValueCount, playbackValues.data()) ==
            ReadResult::notANumber) {
            errorLine("Soubor obsahuje jiný text než čísla: " + playbackPath_);
            playbackUnreadable_ = true;
        }
        robotProperties robot = robotFromPlaybackValues(playbackValues);
        Memo1->appendPlainText(QString::fromStdString(playbackLogLine(playbackValues)));
        drawRobotRecord(robot, canvas());
        if (static_cast<double>(playbackValues[0]) == static_cast<double>(previousFrame) + 1.0)
            break;
    }
    tickCount = static_cast<int32_t>(static_cast<uint32_t>(tickCount) + 1u);
}
