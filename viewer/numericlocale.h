#pragma once
// The application object sets the user's locale, which would make strtod and
// scanf expect a decimal comma in some regions; the stream and the playback
// files always use the full stop. This guard switches the calling thread to the
// "C" number rules for its lifetime.

#include <clocale>
#include <locale.h>

namespace arena::view {

class ClassicNumbers {
  public:
    ClassicNumbers() {
        static locale_t classic = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
        if (classic) previous_ = uselocale(classic);
    }
    ~ClassicNumbers() {
        if (previous_) uselocale(previous_);
    }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

  private:
    locale_t previous_{};
};

} // namespace arena::view
