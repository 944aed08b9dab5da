// Terminal key sequences decoded into keys, and how long a key seen there
// counts as down: no operating-system calls, the same on every platform.

#include "keystate.h"

#include <algorithm>
#include <iterator>

namespace arena::keydrive {

namespace {

// ---- Escape sequences ----

// The number of "ESC [ n ~" for F1 to F20 (VT220 and xterm), F1 first.
constexpr int tildeCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                              23, 24, 25, 26, 28, 29, 31, 32, 33, 34};

int tildeCodeKey(int code) {
    for (int n = 0; n < static_cast<int>(std::size(tildeCodes)); ++n)
        if (tildeCodes[n] == code) return virtualKey::f(1 + n);
    return 0;
}

int arrowKey(char final) {
    switch (final) {
    case 'A':
        return virtualKey::up;
    case 'B':
        return virtualKey::down;
    case 'C':
        return virtualKey::right;
    case 'D':
        return virtualKey::left;
    default:
        return 0;
    }
}

// xterm writes Shift+F1..F12 as F1..F12 with modifier 2 (and other
// modifiers with the shift bit); those are F13 to F24.
int shifted(int key, int modifier) {
    bool shift = modifier >= 2 && ((modifier - 1) & 1) != 0;
    if (shift && key >= virtualKey::f(1) && key <= virtualKey::f(12)) return key + 12;
    return key;
}

constexpr size_t longestSequence = 16;

} // namespace

void TerminalKeyDecoder::finishSequence(std::vector<int>& keys) {
    // pending_ is ESC, the introducer ('[' or 'O'), parameters, the final byte.
    char introducer = pending_[1];
    char final = pending_.back();
    std::vector<int> numbers;
    std::string parameters = pending_.substr(2, pending_.size() - 3);
    pending_.clear();
    if (parameters == "[") {
        // Linux console: ESC [ [ A to E are F1 to F5.
        if (final >= 'A' && final <= 'E') keys.push_back(virtualKey::f(1 + (final - 'A')));
        return;
    }
    int number = 0;
    bool any = false;
    for (char c : parameters) {
        if (c == ';') {
            numbers.push_back(any ? number : 1);
            number = 0;
            any = false;
        } else {
            // Bounded: no key code has more than two digits.
            if (number < 1000) number = number * 10 + (c - '0');
            any = true;
        }
    }
    if (!parameters.empty()) numbers.push_back(any ? number : 1);

    if (int arrow = arrowKey(final)) {
        keys.push_back(arrow);
        return;
    }
    // With SS3 a lone number is the modifier (ESC O 2 P); with CSI the
    // modifier is the second number (ESC [ 1 ; 2 P, ESC [ 15 ; 2 ~).
    int modifier = 1;
    if (introducer == 'O' && numbers.size() == 1) modifier = numbers[0];
    if (introducer == '[' && numbers.size() >= 2) modifier = numbers[1];
    if (final >= 'P' && final <= 'S') {
        keys.push_back(shifted(virtualKey::f(1 + (final - 'P')), modifier));
    } else if (final == '~' && introducer == '[' && !numbers.empty()) {
        if (int key = tildeCodeKey(numbers[0])) keys.push_back(shifted(key, modifier));
    }
}

std::vector<int> TerminalKeyDecoder::feed(std::string_view bytes) {
    std::vector<int> keys;
    for (char c : bytes) {
        if (pending_.empty()) {
            if (c == '\x1b')
                pending_ = c;
            else if (c == ' ')
                keys.push_back(virtualKey::space);
            else if (c == 'q' || c == 'Q')
                quit_ = true;
            continue;
        }
        if (pending_.size() == 1) {
            if (c == '[' || c == 'O') {
                pending_ += c;
            } else {
                // A lone Escape key: drop it and read this byte afresh.
                pending_.clear();
                quit_ = true;
                if (c == '\x1b')
                    pending_ = c;
                else if (c == ' ')
                    keys.push_back(virtualKey::space);
            }
            continue;
        }
        if (pending_ == "\x1b[" && c == '[') {
            pending_ += c;
            continue;
        }
        bool parameter = (c >= '0' && c <= '9') || c == ';';
        if (parameter && pending_ != "\x1b[[" && pending_.size() < longestSequence) {
            pending_ += c;
        } else if (c >= 0x40 && c <= 0x7e) {
            pending_ += c;
            finishSequence(keys);
        } else {
            // Not a sequence this decoder knows: drop it.
            pending_.clear();
            if (c == '\x1b') pending_ = c;
        }
    }
    return keys;
}

void TerminalKeyDecoder::idle() {
    if (pending_ == "\x1b") {
        pending_.clear();
        quit_ = true;
    }
}

void KeyHold::seen(int key, Clock::time_point at) {
    if (key < firstKey || key > lastKey) return;
    Seen& entry = keys_[static_cast<size_t>(key - firstKey)];
    entry.repeating = isDown(key, at);
    entry.last = at;
    entry.ever = true;
}

bool KeyHold::isDown(int key, Clock::time_point at) const {
    if (key < firstKey || key > lastKey) return false;
    const Seen& entry = keys_[static_cast<size_t>(key - firstKey)];
    if (!entry.ever) return false;
    return at - entry.last < (entry.repeating ? repeatHold : firstHold);
}

} // namespace arena::keydrive
