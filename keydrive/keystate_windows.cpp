// The Windows keyboard backend: GetAsyncKeyState, which sees the keys of the
// whole machine whatever window has the focus, so several clients on one
// machine share one keyboard as they do with X11.

#include "keystate.h"

#include <array>
#include <windows.h>

namespace arena::keydrive {

namespace {

class AsyncKeyState : public KeyState {
  public:
    void refresh() override {
        for (int key = firstKey; key <= lastKey; ++key)
            // The high bit: the key is down now.
            down_[static_cast<size_t>(key - firstKey)] = (GetAsyncKeyState(key) & 0x8000) != 0;
    }

    bool isDown(int key) const override {
        if (key < firstKey || key > lastKey) return false;
        return down_[static_cast<size_t>(key - firstKey)];
    }

    // Every key is the machine's: none is the program's own quit key.
    bool quitRequested() const override { return false; }

  private:
    // Our key names are Windows virtual-key codes already (VK_SPACE to VK_F24).
    static constexpr int firstKey = virtualKey::space;
    static constexpr int lastKey = virtualKey::f24;
    std::array<bool, lastKey - firstKey + 1> down_{};
};

static_assert(virtualKey::space == VK_SPACE && virtualKey::left == VK_LEFT &&
              virtualKey::up == VK_UP && virtualKey::right == VK_RIGHT &&
              virtualKey::down == VK_DOWN && virtualKey::f1 == VK_F1 && virtualKey::f24 == VK_F24);

} // namespace

std::unique_ptr<KeyState> openDesktopKeyState(int) {
    return std::make_unique<AsyncKeyState>();
}

std::unique_ptr<KeyState> openTerminalKeyState(int) {
    return openDesktopKeyState();
}

} // namespace arena::keydrive
