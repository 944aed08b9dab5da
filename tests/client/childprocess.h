#pragma once
// Programs under test as child processes (keydrive, Xvfb, xdotool), and the
// viewer stream of a running server cut into robot records.

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "testsocket.h"

class ChildProcess {
  public:
    // Starts args[0] with the given arguments in a fresh temporary directory,
    // standard output and error going to files there. `environment` entries
    // "NAME=value" set a variable, "NAME" alone removes it. Standard input is
    // /dev/null, or the terminal `tty` in a session of its own.
    explicit ChildProcess(std::vector<std::string> args, std::vector<std::string> environment = {},
                          const std::string& tty = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string out() const;
    std::string err() const;
    bool waitForOut(const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    void signal(int number);
    // The exit code, 128 + signal when a signal ended it, -1 (after a kill) on time-out.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

// A pseudo-terminal pair: the test writes keys to the master side.
struct PseudoTerminal {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    std::string slavePath;
    int slave = -1;
    PseudoTerminal() {
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slavePath = ::ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    bool type(const std::string& bytes) const {
        return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    tcflag_t localModes() const {
        termios modes{};
        ::tcgetattr(slave, &modes);
        return modes.c_lflag;
    }
};

// Runs a program to its end; its exit code, -1 when it does not end in time.
int runToEnd(std::vector<std::string> args, std::vector<std::string> environment = {});

// An Xvfb of its own on a display number it picked itself, kept from
// resetting when its last client leaves.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":N"
    // xdotool on this display, e.g. key("keydown", "Up"); true on success.
    bool key(const std::string& action, const std::string& key) const;
    // xdotool on this display with these arguments; true on success.
    bool xdotool(std::vector<std::string> args) const;

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// One robot record of the viewer stream: 25 fields.
struct RobotRecord {
    std::vector<std::string> fields;
    int id() const;
    std::string colour() const; // "R;G;B"
    double x() const;
    double y() const;
    double rotation() const;
    std::string speeds() const; // wheel speeds, "left;right"
    std::string powers() const; // motor powers, "left;right"
};

class ViewerStream {
  public:
    explicit ViewerStream(uint16_t port) : socket_(port) {}
    // Reads the stream until `ready`, given the latest record of every robot
    // seen so far, holds; false when the limit passes first.
    template <class Predicate>
    bool waitFor(Predicate ready, std::chrono::milliseconds limit = std::chrono::seconds(20));
    const std::map<int, RobotRecord>& latest() const { return latest_; }

  private:
    bool readSome(std::chrono::milliseconds limit);
    TestSocket socket_;
    std::string pending_;
    std::map<int, RobotRecord> latest_;
};

template <class Predicate>
bool ViewerStream::waitFor(Predicate ready, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready(latest_)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left)) return false;
    }
    return true;
}
