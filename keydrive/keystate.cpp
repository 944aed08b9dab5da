// The two Linux keyboard backends: X11 keymap queries and a raw-mode terminal.

#include "keystate.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace arena::keydrive {

namespace {

bool isFunctionKey(int key) {
    return key >= virtualKey::f1 && key <= virtualKey::f24;
}

// ---- X11 ----

KeySym keySymOf(int key) {
    switch (key) {
    case virtualKey::space:
        return XK_space;
    case virtualKey::left:
        return XK_Left;
    case virtualKey::up:
        return XK_Up;
    case virtualKey::right:
        return XK_Right;
    case virtualKey::down:
        return XK_Down;
    default:
        // F1 to F24 have consecutive key symbols, so 116 (F5) becomes XK_F1 + 4. Codes without a
        // symbol here, such as 41, yield NoSymbol and the constructor skips them.
        return isFunctionKey(key) ? XK_F1 + (key - virtualKey::f1) : NoSymbol;
    }
}

// Answers from two bitmaps that refresh fills: the keys held at that moment and the raw presses
// since the look before. Owns the display connection and, if given, a second key state that is
// asked for the quit key alone.
class X11KeyState : public KeyState {
  public:
    X11KeyState(Display* display, std::unique_ptr<KeyState> quitKeys)
        : display_(display), quitKeys_(std::move(quitKeys)) {
        // A key is down when any key code that carries its key symbol is down.
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        int perCode = 0;
        // The map holds perCode symbols per key code, row after row: with minCode 8 and perCode 7,
        // column 1 of code 10 is entry 2 * 7 + 1 = 15.
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode),
                                          maxCode - minCode + 1, &perCode);
        for (int key = virtualKey::space; key <= virtualKey::f24; ++key) {
            KeySym wanted = keySymOf(key);
            if (wanted == NoSymbol) continue;
            // A code that carries the symbol in several columns is stored several times; isDown
            // stops at the first hit, so this changes nothing.
            for (int code = minCode; map != nullptr && code <= maxCode; ++code)
                for (int column = 0; column < perCode; ++column)
                    if (map[(code - minCode) * perCode + column] == wanted)
                        codes_[key - virtualKey::space].push_back(code);
        }
        if (map != nullptr) XFree(map);
        watchRawPresses();
    }
    ~X11KeyState() override { XCloseDisplay(display_); }
    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    void refresh() override {
        XQueryKeymap(display_, keymap_);
        // Cleared at each look, so a quick tap counts as down for one refresh and no longer.
        std::fill(std::begin(pressed_), std::end(pressed_), 0);
        if (xiOpcode_ >= 0) {
            // Presses since the last look, machine-wide: a key pressed and
            // released in between is not in the keymap any more.
            XSync(display_, False);
            // XNextEvent blocks on an empty queue, hence the XPending test; the XSync before it
            // has already brought in what the server had sent.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                XGenericEventCookie& cookie = event.xcookie;
                if (cookie.type != GenericEvent || cookie.extension != xiOpcode_) continue;
                if (!XGetEventData(display_, &cookie)) continue;
                if (cookie.evtype == XI_RawKeyPress) {
                    int code = static_cast<const XIRawEvent*>(cookie.data)->detail;
                    // The bit layout is that of XQueryKeymap, so bitSet reads both arrays: code 65
                    // is bit 1 of byte 8.
                    if (code >= 0 && code < 256)
                        pressed_[code / 8] =
                            static_cast<char>(pressed_[code / 8] | (1 << (code % 8)));
                }
                // Pairs with every successful XGetEventData, whatever the event type; the two
                // early continues hold no data to free.
                XFreeEventData(display_, &cookie);
            }
        }
        if (quitKeys_) quitKeys_->refresh();
    }

    bool isDown(int key) const override {
        // The range check comes before the index. A key that no code carries has an empty list and
        // reads as up.
        if (key < virtualKey::space || key > virtualKey::f24) return false;
        for (int code : codes_[key - virtualKey::space])
            if (bitSet(keymap_, code) || bitSet(pressed_, code)) return true;
        return false;
    }

    bool quitRequested() const override { return quitKeys_ && quitKeys_->quitRequested(); }

  private:
    static bool bitSet(const char (&bits)[32], int code) {
        return (static_cast<unsigned char>(bits[code / 8]) >> (code % 8)) & 1u;
    }

    // Each early return leaves xiOpcode_ at -1, and refresh then works from the keymap alone.
    void watchRawPresses() {
        int event = 0;
        int error = 0;
        int opcode = 0;
        if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
        int major = 2;
        int minor = 0;
        if (XIQueryVersion(display_, &major, &minor) != Success) return;
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XIEventMask events{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        // Raw events are delivered to root windows, which makes them independent of the focus.
        XISelectEvents(display_, DefaultRootWindow(display_), &events, 1);
        XFlush(display_);
        xiOpcode_ = opcode;
    }

    Display* display_;
    std::unique_ptr<KeyState> quitKeys_;
    int xiOpcode_ = -1;
    char keymap_[32] = {};
    char pressed_[32] = {};
    std::array<std::vector<int>, virtualKey::f24 - virtualKey::space + 1> codes_;
};

// ---- Terminal mode, restored on every way out ----

int terminalFd = -1;
// Global because signal handlers and the exit hook have no object to reach: one terminal at a time
// can be raw.
termios savedTerminal{};
termios rawTerminal{};
// Read by signal handlers, which may run on any thread: a lock-free atomic
// (async-signal-safe), whose store also publishes the two settings above.
std::atomic<int> terminalIsRaw{0};

// Clears the flag after restoring, so the destructor, the exit hook and the signal handlers may
// all call it and a repeated call does nothing.
void restoreTerminal() {
    if (terminalIsRaw) {
        tcsetattr(terminalFd, TCSAFLUSH, &savedTerminal);
        terminalIsRaw = 0;
    }
}

const int endingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                             SIGSEGV, SIGBUS,  SIGFPE, SIGILL};

void onEndingSignal(int number) {
    // Everything here is async-signal-safe; the handler was reset to the
    // default, so raising the signal again ends the process as it would have.
    restoreTerminal();
    raise(number);
}

void onStopSignal(int);

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER lets the raise in onStopSignal stop the process right there. Otherwise the signal
    // would stay pending until the handler returned, and the terminal would be raw again before
    // the stop.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(SIGTSTP, &action, nullptr);
}

void onStopSignal(int) {
    // Ctrl+Z: give the shell its terminal back, stop, and go raw again on return.
    bool wasRaw = terminalIsRaw;
    restoreTerminal();
    raise(SIGTSTP);
    // Reached once the process is continued. A terminal that was not raw before the stop is left
    // alone.
    if (wasRaw && tcsetattr(terminalFd, TCSAFLUSH, &rawTerminal) == 0) terminalIsRaw = 1;
    // SA_RESETHAND removed the handler on entry; without this the next Ctrl+Z would stop with the
    // terminal still raw.
    installStopHandler();
}

bool enterRawMode(int fd) {
    if (!isatty(fd) || tcgetattr(fd, &savedTerminal) != 0) return false;
    rawTerminal = savedTerminal;
    // ISIG stays set, so Ctrl+C and Ctrl+Z still arrive as signals.
    rawTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    rawTerminal.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    rawTerminal.c_cc[VMIN] = 1;
    rawTerminal.c_cc[VTIME] = 0;
    terminalFd = fd;

    // The exit hook and handlers serve the whole process, so later terminals reuse them.
    static bool handlersInstalled = false;
    if (!handlersInstalled) {
        handlersInstalled = true;
        std::atexit(restoreTerminal);
        for (int number : endingSignals) {
            struct sigaction action {};
            action.sa_handler = onEndingSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigaction(number, &action, nullptr);
        }
        installStopHandler();
    }
    if (tcsetattr(fd, TCSAFLUSH, &rawTerminal) != 0) return false;
    terminalIsRaw = 1;
    return true;
}

class TerminalKeyState : public KeyState {
  public:
    // The result is ignored on purpose: input that is no terminal, such as a pipe, is still read
    // and decoded.
    explicit TerminalKeyState(int fd) : fd_(fd) { enterRawMode(fd); }
    ~TerminalKeyState() override { restoreTerminal(); }
    TerminalKeyState(const TerminalKeyState&) = delete;
    TerminalKeyState& operator=(const TerminalKeyState&) = delete;

    void refresh() override {
        // One time stamp serves the whole look: keys read below are stamped with it and isDown
        // measures against it.
        now_ = KeyHold::Clock::now();
        while (!ended_) {
            pollfd watch{fd_, POLLIN, 0};
            int ready = poll(&watch, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            // Nothing is waiting, so a pending Escape cannot be the start of an arrow sequence;
            // idle turns it into the quit key.
            if (ready <= 0) {
                decoder_.idle();
                break;
            }
            char bytes[256];
            ssize_t count = read(fd_, bytes, sizeof bytes);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                // End of input: no more keys will come.
                ended_ = true;
                break;
            }
            for (int key : decoder_.feed(std::string_view(bytes, static_cast<size_t>(count))))
                hold_.seen(key, now_);
        }
    }

    // A key seen once at 0 ms is down until 700 ms. Seen again at 500 ms it counts as repeating
    // and is down until 650 ms.
    bool isDown(int key) const override { return hold_.isDown(key, now_); }
    bool quitRequested() const override { return decoder_.quitPressed(); }

  private:
    int fd_;
    // Once set, refresh stops reading but still advances now_, so held keys run out.
    bool ended_ = false;
    TerminalKeyDecoder decoder_;
    KeyHold hold_;
    KeyHold::Clock::time_point now_{};
};

} // namespace

std::unique_ptr<KeyState> openDesktopKeyState(int quitFd) {
    return openX11KeyState(quitFd);
}

std::unique_ptr<KeyState> openX11KeyState(int quitFd) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    std::unique_ptr<KeyState> quitKeys;
    // Opened after the display, so a failed XOpenDisplay leaves the terminal untouched.
    if (quitFd >= 0) quitKeys = openTerminalKeyState(quitFd);
    return std::make_unique<X11KeyState>(display, std::move(quitKeys));
}

std::unique_ptr<KeyState> openTerminalKeyState(int fd) {
    return std::make_unique<TerminalKeyState>(fd);
}

} // namespace arena::keydrive
