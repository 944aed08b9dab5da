/*
 * Runs programs and a virtual X display for the tests, and turns the viewer feed back into
 * records. A child's output goes to files in its own directory, so a test can look at it while the
 * child still runs. Argument and environment arrays are built before the fork from strings that
 * stay in place until exec. Pieces of the feed collect until a record is complete, and the newest
 * record for each robot id is kept.
 */
#include "childprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "serverprocess.h"

extern char** environ;

namespace {

// An entry "NAME=value" replaces that variable, and a bare "NAME" removes it. Matching includes
// the "=", so a change to PATH leaves PATHEXT alone.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
        result.push_back(*entry);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(result, [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

// The pointers lead into `texts`, which must stay alive and unchanged until exec; the closing null
// marks the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, std::vector<std::string> environment,
                           const std::string& tty) {
    // mkdtemp writes the chosen name over the X letters in place, so `pattern` then holds the real
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "arenachild-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    std::vector<std::string> env = mergedEnvironment(environment);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    std::string outPath = dir_ + "/.stdout", errPath = dir_ + "/.stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
        int in = -1;
        if (tty.empty()) {
            in = ::open("/dev/null", O_RDONLY);
        } else {
            ::setsid();
            in = ::open(tty.c_str(), O_RDWR); // becomes the controlling terminal
        }
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // 126 tells a failed change of directory from 127, a failed exec. _exit skips the exit
        // handlers and buffered output copied from the parent.
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && exitCode_ < 0) {
        ::kill(pid_, SIGKILL);
        // Collects the killed child before its directory is removed.
        wait();
    }
    if (std::getenv("ARENA_KEEP_TEST_DIRS") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string ChildProcess::out() const {
    return readWholeFile(dir_ + "/.stdout");
}
std::string ChildProcess::err() const {
    return readWholeFile(dir_ + "/.stderr");
}

bool ChildProcess::waitForOut(const std::string& text, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return out().find(text) != std::string::npos; }, limit);
}

// Once the child is collected, its number may belong to another process, so nothing is sent then.
void ChildProcess::signal(int number) {
    if (pid_ > 0 && exitCode_ < 0) ::kill(pid_, number);
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    // The result is stored, so later calls return the same code; a negative one becomes 128 + 9 =
    // 137.
    if (exitCode_ < 0) exitCode_ = reapChild(pid_, limit);
    if (exitCode_ < 0) exitCode_ = 128 + SIGKILL;
    return exitCode_;
}

// Unlike ChildProcess, this looks the program up in PATH and leaves the error stream as the
// caller's.
int runToEnd(std::vector<std::string> args, std::vector<std::string> environment) {
    std::vector<std::string> env = mergedEnvironment(environment);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = ::fork();
    if (pid == 0) {
        int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(none, 1);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return reapChild(pid, std::chrono::seconds(20));
}

VirtualDisplay::VirtualDisplay() {
    int numberPipe[2];
    if (::pipe(numberPipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(numberPipe[0]);
        int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(none, 1);
        ::dup2(none, 2);
        std::string fd = std::to_string(numberPipe[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", "320x240x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(numberPipe[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    // With the parent's write end closed, read also returns 0 when the child ends without giving a
    // number, so the loop ends then too.
    char c;
    while (::read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(numberPipe[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        reapChild(pid_, std::chrono::seconds(10));
    }
}

bool VirtualDisplay::key(const std::string& action, const std::string& key) const {
    return runToEnd({"xdotool", action, key}, {"DISPLAY=" + name_}) == 0;
}

bool VirtualDisplay::xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return runToEnd(args, {"DISPLAY=" + name_}) == 0;
}

// The field numbers follow appendRobotRecord: 0 id, 1 to 3 colour, 4 and 5 position, 6 rotation, 7
// and 8 speeds, 9 and 10 powers.
int RobotRecord::id() const {
    return std::atoi(fields.at(0).c_str());
}
std::string RobotRecord::colour() const {
    return fields.at(1) + ";" + fields.at(2) + ";" + fields.at(3);
}
double RobotRecord::x() const {
    return std::strtod(fields.at(4).c_str(), nullptr);
}
double RobotRecord::y() const {
    return std::strtod(fields.at(5).c_str(), nullptr);
}
double RobotRecord::rotation() const {
    return std::strtod(fields.at(6).c_str(), nullptr);
}
std::string RobotRecord::speeds() const {
    return fields.at(7) + ";" + fields.at(8);
}
std::string RobotRecord::powers() const {
    return fields.at(9) + ";" + fields.at(10);
}

bool ViewerStream::readSome(std::chrono::milliseconds limit) {
    std::string piece = socket_.receiveOnce(limit);
    if (piece.empty() || piece == "<timeout>") return false;
    pending_ += piece;
    // One piece may complete several records or none; what follows the last "$" waits in pending_
    // for the next call.
    for (size_t end = pending_.find('$'); end != std::string::npos; end = pending_.find('$')) {
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        RobotRecord record;
        size_t start = 0;
        for (size_t semi = text.find(';'); semi != std::string::npos;
             semi = text.find(';', start)) {
            record.fields.push_back(text.substr(start, semi - start));
            start = semi + 1;
        }
        // A record with another field count is dropped. An eliminated robot keeps its last record
        // here, as nothing in this loop removes it.
        if (record.fields.size() == 25) latest_[record.id()] = record;
    }
    return true;
}
