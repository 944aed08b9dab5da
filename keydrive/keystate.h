#pragma once
// Keyboard state for the keyboard program: which keys are down now. Keys are
// named by their virtual-key codes. On Linux two backends: the X11 keymap of
// the display (machine-wide, whatever window has the focus) and a terminal in
// raw mode, which only approximates (see openTerminalKeyState). On Windows one:
// GetAsyncKeyState, machine-wide as well.

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace arena::keydrive {

namespace virtualKey {
inline constexpr int space = 32;
inline constexpr int left = 37;
inline constexpr int up = 38;
inline constexpr int right = 39;
inline constexpr int down = 40;
inline constexpr int f1 = 112; // F1 to F24 are 112 to 135
inline constexpr int f24 = 135;
inline constexpr int f(int n) {
    return f1 + n - 1;
}
} // namespace virtualKey

class KeyState {
  public:
    virtual ~KeyState() = default;
    // Takes a fresh look at the keyboard; isDown answers from that look.
    virtual void refresh() = 0;
    virtual bool isDown(int key) const = 0;
    // True once the quit key (q or Esc) has been typed on the program's own
    // terminal; never from a machine-wide key state.
    virtual bool quitRequested() const = 0;
};

// The keymap of the X display named by DISPLAY, queried with XQueryKeymap,
// with XInput 2 raw key presses so that a key pressed and released between
// two looks still counts as down at the next one; nullptr when no display
// opens. The quit key is read from `quitFd` (a terminal there in raw mode, as
// openTerminalKeyState does), or never when it is -1.
std::unique_ptr<KeyState> openX11KeyState(int quitFd = -1);

// The keyboard of the whole machine, whatever window has the focus: on Linux
// openX11KeyState(quitFd), on Windows GetAsyncKeyState (which has no quit key
// and ignores quitFd); nullptr when there is none.
std::unique_ptr<KeyState> openDesktopKeyState(int quitFd = -1);

// Key sequences read from `fd`. A terminal there is put into raw mode (echo
// and line editing off, Ctrl+C still a signal) and restored on every way out:
// destruction, exit, and the signals that end or stop the process. A terminal
// sends no key releases and repeats only the last key held, so a key counts
// as down for a while after its last sequence and chords are lost. On
// Windows, where the machine-wide keyboard is always there, this is the same
// as openDesktopKeyState and `fd` is not read.
std::unique_ptr<KeyState> openTerminalKeyState(int fd);
inline constexpr int standardInput = 0; // the descriptor of standard input

// Turns the bytes a terminal sends into keys: space, the arrows (ESC [ A and
// ESC O A forms, with or without modifiers) and F1 to F24 (xterm, VT220, rxvt
// and Linux console forms). Sequences may arrive split over several calls;
// other bytes and unknown sequences are skipped.
class TerminalKeyDecoder {
  public:
    std::vector<int> feed(std::string_view bytes);
    // No more bytes are waiting: an Escape still pending was the Escape key.
    void idle();
    // True once q, Q or a lone Escape has been seen.
    bool quitPressed() const { return quit_; }

  private:
    void finishSequence(std::vector<int>& keys);
    std::string pending_;
    bool quit_ = false;
};

// How long a key seen on a terminal counts as down: long enough after its
// first sequence to bridge the keyboard's delay before auto-repeat, and
// shorter once it repeats, so that a release is noticed soon.
class KeyHold {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds firstHold{700};
    static constexpr std::chrono::milliseconds repeatHold{150};

    void seen(int key, Clock::time_point at);
    bool isDown(int key, Clock::time_point at) const;

  private:
    struct Seen {
        bool ever = false;
        bool repeating = false;
        Clock::time_point last{};
    };
    static constexpr int firstKey = virtualKey::space;
    static constexpr int lastKey = virtualKey::f24;
    std::array<Seen, lastKey - firstKey + 1> keys_{};
};

} // namespace arena::keydrive
