// One pipelined round on several robot connections in C++: every write, then
// every connection's NUL-ended replies, as arena.batch.exchange_together does
// it in Python (which stays the path where this module is not built). The
// waits and their limits are the Python robot's: a write within its
// timeout, each receive within it.

#include "exchange.h"

#include "net.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// One connection's part of the round.
struct Round {
    int fd = -1; // -1: left out
    std::string write;
    size_t count = 0;
    std::string received; // the replies read ahead, then everything read
    std::optional<double> timeout;
    const char* failure = nullptr; // a kind of arena.Robot._failure
    std::string detail;
};

// How long a receive that finds nothing tries again before it sleeps: on
// this project's virtual machines 20 µs already caught most replies of a
// tick awake (a one-robot step of 20 µs against 27 to 45).
constexpr std::chrono::microseconds spinWindow{50};

// A wait is cut into slices of this many seconds, after each of which a
// signal's Python handler may raise (Ctrl-C), as in Python's own waits.
constexpr double waitSlice = 0.1;

// The kind of the failure that ends the whole round: a signal handler
// raised, and its error is set for the caller.
constexpr const char* interrupted = "interrupted";

// True once a Python signal handler has raised; the error stays set.
bool signalRaised() {
    py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
}

// Until `fd` is ready (`wait` is net::waitReadable or net::waitWritable) or
// the deadline has passed: 1, 0 at the deadline, -1 on failure, -2 when a
// signal handler has raised.
template <class Wait>
int waitUntil(Wait wait, int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        double seconds = waitSlice;
        if (deadline) {
            const double left =
                std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return 0;
            seconds = std::min(left, waitSlice);
        }
        const int ready = wait(fd, static_cast<int>(std::ceil(seconds * 1000)));
        if (ready != 0) return ready;
        if (signalRaised()) return -2;
    }
}

std::optional<std::chrono::steady_clock::time_point>
deadlineOf(const std::optional<double>& timeout) {
    if (!timeout) return std::nullopt;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(*timeout));
}

void fail(Round& r, const char* kind, std::string detail = {}) {
    r.failure = kind;
    r.detail = std::move(detail);
}

void sendAll(Round& r) {
    const auto deadline = deadlineOf(r.timeout);
    size_t done = 0;
    while (done < r.write.size()) {
        std::ptrdiff_t sent =
            arena::net::sendSome(r.fd, r.write.data() + done, r.write.size() - done);
        if (sent >= 0) {
            done += static_cast<size_t>(sent);
            continue;
        }
        if (!arena::net::lastWasNotReady())
            return fail(r, "send failed", arena::net::lastErrorText());
        int ready = waitUntil(arena::net::waitWritable, r.fd, deadline);
        if (ready == -2) return fail(r, interrupted);
        if (ready == 0) return fail(r, "send timeout");
        if (ready < 0) return fail(r, "send failed", arena::net::lastErrorText());
    }
}

void receiveReplies(Round& r, size_t limit) {
    size_t ends = static_cast<size_t>(std::count(r.received.begin(), r.received.end(), '\0'));
    char buffer[65536];
    std::chrono::steady_clock::time_point spinEnd{}; // while spinning
    bool spinning = false;
    while (ends < r.count) {
        if (r.received.size() > limit * r.count) return fail(r, "too long");
        std::ptrdiff_t got = arena::net::receiveSome(r.fd, buffer, sizeof buffer);
        if (got > 0) {
            ends += static_cast<size_t>(std::count(buffer, buffer + got, '\0'));
            r.received.append(buffer, static_cast<size_t>(got));
            spinning = false;
            continue;
        }
        if (got == 0) return fail(r, "closed");
        if (!arena::net::lastWasNotReady())
            return fail(r, "receive failed", arena::net::lastErrorText());
        // Not there yet. A reply is often microseconds away, and waking a
        // core of a virtual machine that has gone to sleep costs tens of
        // them: try again for a moment (leaving the core to any thread with
        // work) before sleeping in poll.
        const auto now = std::chrono::steady_clock::now();
        if (!spinning) {
            spinning = true;
            spinEnd = now + spinWindow;
        }
        if (now < spinEnd) {
            std::this_thread::yield();
            continue;
        }
        spinning = false;
        int ready = waitUntil(arena::net::waitReadable, r.fd, deadlineOf(r.timeout));
        if (ready == -2) return fail(r, interrupted);
        if (ready == 0) return fail(r, "receive timeout");
        if (ready < 0) return fail(r, "receive failed", arena::net::lastErrorText());
    }
}

// Per connection None (left out), (replies, bytes read beyond them), or
// (kind, detail) of its failure.
py::list exchangeEnded(const py::list& fds, const py::list& writes, const py::list& counts,
                       const py::list& received, const py::list& timeouts, size_t limit) {
    const size_t n = fds.size();
    if (writes.size() != n || counts.size() != n || received.size() != n || timeouts.size() != n)
        throw py::value_error("one write, count, received and timeout per connection");
    std::vector<Round> rounds(n);
    for (size_t k = 0; k < n; ++k) {
        Round& r = rounds[k];
        r.fd = fds[k].cast<int>();
        if (r.fd < 0) continue;
        r.write = writes[k].cast<std::string>();
        r.count = counts[k].cast<size_t>();
        r.received = received[k].cast<std::string>();
        if (!timeouts[k].is_none()) r.timeout = timeouts[k].cast<double>();
    }
    bool stopped = false; // by a signal handler's error
    {
        py::gil_scoped_release unlocked;
        for (Round& r : rounds) {
            if (r.fd >= 0) sendAll(r);
            if ((stopped = r.failure == interrupted)) break;
        }
        for (Round& r : rounds) {
            if (stopped) break;
            if (r.fd >= 0 && !r.failure) receiveReplies(r, limit);
            stopped = r.failure == interrupted;
        }
    }
    if (stopped) throw py::error_already_set();
    py::list out(n);
    for (size_t k = 0; k < n; ++k) {
        Round& r = rounds[k];
        if (r.fd < 0) {
            out[k] = py::none();
        } else if (r.failure) {
            out[k] = py::make_tuple(py::str(r.failure), py::str(r.detail));
        } else {
            py::list replies(r.count);
            size_t start = 0;
            for (size_t i = 0; i < r.count; ++i) {
                size_t end = r.received.find('\0', start);
                PyObject* text = PyUnicode_DecodeLatin1(
                    r.received.data() + start, static_cast<py::ssize_t>(end - start), nullptr);
                if (text == nullptr) throw py::error_already_set();
                replies[i] = py::reinterpret_steal<py::object>(text);
                start = end + 1;
            }
            out[k] = py::make_tuple(
                replies, py::bytes(r.received.data() + start, r.received.size() - start));
        }
    }
    return out;
}

} // namespace

void addExchange(py::module_& m) {
    m.def("exchange_ended", &exchangeEnded, py::arg("fds"), py::arg("writes"), py::arg("counts"),
          py::arg("received"), py::arg("timeouts"), py::arg("limit"),
          "One pipelined round: every write, then each connection's NUL-ended replies.");
}
