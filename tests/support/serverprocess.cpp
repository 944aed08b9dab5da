/*
 * Runs a server program as a child process and lets tests steer and watch it. The constructor
 * forks with standard input on a pipe and both outputs sent to files in the working directory,
 * then reads the bound ports from the output if a port was 0. Tests wait by polling those files
 * and write to the pipe. The exit status can be collected from the system just once, so running
 * and wait share it through exitCode_, which stays -1 until the child is reaped.
 */
#include "serverprocess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

uint16_t pickFreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname needs the size of the buffer on entry; it then fills in the port the system
    // chose in place of 0.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int countOf(const std::string& haystack, const std::string& needle) {
    // An empty needle would be found at the same place again and again, and the loop below would
    // not end.
    if (needle.empty()) return 0;
    int count = 0;
    // The search goes on behind each match, so overlapping ones are not counted: "aa" occurs once
    // in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

static int entries(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return -1;
    int count = 0;
    // Skipping names with a leading dot leaves out "." and "..", so just the numbered threads or
    // files are counted.
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

int threadCount(pid_t pid) {
    return entries("/proc/" + std::to_string(pid) + "/task");
}
int openFileCount(pid_t pid) {
    return entries("/proc/" + std::to_string(pid) + "/fd");
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Inserting an empty or unopened buffer adds no characters, so both cases give "".
    text << in.rdbuf();
    return text.str();
}

ServerProcess::ServerProcess(std::vector<std::string> extraArgs, uint16_t robotPort,
                             uint16_t viewerPort, std::string workDir)
    : robotPort_(robotPort), viewerPort_(viewerPort) {
    if (workDir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "arenasrv-XXXXXX").string();
        // mkdtemp replaces the X's in `pattern` itself, so the string holds the real name
        // afterwards. On failure dir_ is left empty, which the destructor checks before it removes
        // anything.
        dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ownsDir_ = true;
    } else {
        dir_ = workDir;
    }

    // A test may start the server through a launcher instead (the exhaustion
    // tests lower its resource limits that way).
    const char* launcher = std::getenv("ARENA_TEST_SERVER");
    std::vector<std::string> args{launcher ? launcher : ARENA_SERVER_PATH, "--robot-port",
                                  std::to_string(robotPort_), "--viewer-port",
                                  std::to_string(viewerPort_)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());

    int pipeFds[2];
    // O_CLOEXEC closes both pipe ends when a program is started, while the copy made by dup2 on
    // descriptor 0 stays open. Without it the child would hold its own writing end and would not
    // see the end of input after closeInput.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFds[0], 0);
        // The output files are opened before chdir, because a relative dir_ would no longer lead
        // to them afterwards. O_TRUNC drops the output of an earlier server in the same directory.
        int out = ::open((dir_ + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open((dir_ + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // program. The codes 126 and 127 then reach the test through wait.
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
    if (robotPort_ == 0 || viewerPort_ == 0) readBoundPorts();
}

void ServerProcess::readBoundPorts() {
    // The server names the ports it bound on its first line when a port 0 was
    // asked; a server that ends first (--help, a flag error) names none.
    const std::string said = "arenasrv: robots on port ";
    std::string out;
    size_t at = std::string::npos;
    // The line break is required too, so a half-written line such as "... on port 40" is not taken
    // for a complete port number.
    auto named = [&] {
        out = this->out();
        at = out.find(said);
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
    };
    waitUntil([&] { return named() || !running(); });
    // Asked again because the server may write the line and end between the two tests of the wait.
    if (!named()) return;
    unsigned robot = 0, viewer = 0;
    if (std::sscanf(out.c_str() + at, "arenasrv: robots on port %u, viewers on port %u", &robot,
                    &viewer) == 2) {
        robotPort_ = static_cast<uint16_t>(robot);
        viewerPort_ = static_cast<uint16_t>(viewer);
    }
}

ServerProcess::~ServerProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        // Collects the killed child, which would otherwise stay behind as a zombie.
        wait();
    }
    closeInput();
    if (ownsDir_ && !dir_.empty() && std::getenv("ARENA_KEEP_TEST_DIRS") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string ServerProcess::out() const {
    return readWholeFile(dir_ + "/.stdout");
}
std::string ServerProcess::err() const {
    return readWholeFile(dir_ + "/.stderr");
}

bool ServerProcess::waitForOut(const std::string& text, int count,
                               std::chrono::milliseconds limit) const {
    return waitUntil([&] { return countOf(out(), text) >= count; }, limit);
}

bool ServerProcess::waitForErr(const std::string& text, int count,
                               std::chrono::milliseconds limit) const {
    return waitUntil([&] { return countOf(err(), text) >= count; }, limit);
}

bool ServerProcess::waitReady() const {
    return waitForOut("Cekam na nove spojeni...", 2) && waitForOut("Stiskem klaves 'a'");
}

void ServerProcess::type(const std::string& text) {
    if (input_ < 0) return;
    size_t done = 0;
    // write may accept just a part of the text, so the loop goes on from the first byte not yet
    // taken.
    while (done < text.size()) {
        ssize_t written = ::write(input_, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

void ServerProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void ServerProcess::signal(int number) {
    // Once the child is reaped its number may belong to another process, and kill with -1 would
    // reach many processes, so both cases are left out.
    if (pid_ > 0 && exitCode_ < 0) ::kill(pid_, number);
}

int reapChild(pid_t pid, std::chrono::milliseconds limit) {
    int code = -1;
    bool ended = waitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) return false;
            // A signal is reported the way shells do it: SIGKILL, number 9, gives 137.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return code;
}

int ServerProcess::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    if (exitCode_ >= 0) return exitCode_;
    int code = reapChild(pid_, limit);
    // A time-out returns -1 once, but 137 is stored, so later calls know that the child has been
    // reaped and return that.
    exitCode_ = code >= 0 ? code : 128 + SIGKILL;
    return code;
}

bool ServerProcess::running() {
    if (pid_ <= 0 || exitCode_ >= 0) return false;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::string ServerProcess::readFile(const std::string& name) const {
    return readWholeFile(dir_ + "/" + name);
}
