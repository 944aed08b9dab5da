#pragma once
// A scoped hold of a mutex: entered on construction, left on every way out.

#include <mutex>

class SectionGuard {
  public:
    explicit SectionGuard(std::mutex& section) : section_(section) { section_.lock(); }
    ~SectionGuard() { section_.unlock(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

  private:
    std::mutex& section_;
};
