#pragma once
// A timer with the rules of the VCL's: an enabled flag and an unsigned 32-bit
// interval in milliseconds kept by the timer itself. It ticks only while enabled
// with an interval above 0 (a Qt timer with interval 0 would fire continuously);
// setting the interval or enabling it starts a fresh period.

#include <cstdint>

#include <QObject>
#include <QTimer>

namespace arena::view {

class VclTimer : public QObject {
    Q_OBJECT

  public:
    explicit VclTimer(QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    uint32_t interval() const { return interval_; }
    void setInterval(uint32_t milliseconds);
    // Whether a tick is pending: enabled with an interval above 0.
    bool ticking() const { return inner_.isActive(); }

  signals:
    void timeout();

  private:
    void restart();
    void armNext();
    void fired();

    QTimer inner_;
    bool enabled_ = false;
    uint32_t interval_ = 1000;
    // Milliseconds of the current period still to wait after the armed part;
    // periods beyond Qt's int range are waited for in parts.
    uint32_t remaining_ = 0;
};

} // namespace arena::view
