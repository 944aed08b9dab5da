/*
 * Builds a repeating timer with an unsigned 32-bit period out of a single-shot QTimer. A changed
 * flag or interval goes through restart(); each expiry comes back through fired(), which arms the
 * next part of a long wait or begins a new period and emits timeout().
 */
#include "vcltimer.h"

#include <algorithm>
#include <climits>

namespace arena::view {

VclTimer::VclTimer(QObject* parent) : QObject(parent) {
    inner_.setSingleShot(true);
    inner_.setTimerType(Qt::PreciseTimer);
    connect(&inner_, &QTimer::timeout, this, &VclTimer::fired);
}

void VclTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    restart();
}

void VclTimer::setInterval(uint32_t milliseconds) {
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    restart();
}

void VclTimer::restart() {
    inner_.stop();
    remaining_ = 0;
    if (!enabled_ || interval_ == 0) return;
    remaining_ = interval_;
    armNext();
}

void VclTimer::armNext() {
    // An interval of 3000000000 is armed as 2147483647 first and as the remaining 852516353 after
    // that.
    uint32_t part = std::min<uint32_t>(remaining_, INT_MAX);
    remaining_ -= part;
    inner_.start(static_cast<int>(part));
}

void VclTimer::fired() {
    if (remaining_ > 0) {
        armNext();
        return;
    }
    // The next period runs while the handler does, as a periodic timer's would.
    remaining_ = interval_;
    armNext();
    emit timeout();
}

} // namespace arena::view
