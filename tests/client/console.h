/*
 * Feeds the code under test a prepared input text and collects what it prints: the constructor
 * points the three standard streams at string buffers, and the destructor puts the saved ones
 * back.
 */
#pragma once
// Standard input, output and error of the library, swapped for strings while
// a Console lives.

#include <iostream>
#include <sstream>
#include <string>

class Console {
  public:
    explicit Console(const std::string& input = "") : in_(input) {
        oldIn_ = std::cin.rdbuf(in_.rdbuf());
        oldOut_ = std::cout.rdbuf(out_.rdbuf());
        oldErr_ = std::cerr.rdbuf(err_.rdbuf());
        std::cin.clear();
    }
    ~Console() {
        // The buffers must go back before the string streams are destroyed with the object.
        std::cin.rdbuf(oldIn_);
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
        std::cin.clear();
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

  private:
    std::istringstream in_;
    std::ostringstream out_, err_;
    std::streambuf* oldIn_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};
