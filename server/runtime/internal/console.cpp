#include "console.h"

#include <chrono>

#include "platform.h"
#include "servermessages.h"

namespace arena {

namespace {

// Lines the queue holds at most; a line beyond them is dropped and counted.
constexpr size_t queueLimit = 4096;
// How long the last ConsoleWriter waits for a console that takes nothing.
constexpr auto drainLimit = std::chrono::seconds(2);

struct Entry {
    ConsoleStream stream;
    std::string text; // with its line end
};

struct Queue {
    std::mutex lock; // guards everything below; also orders direct writes
    std::condition_variable changed;
    std::deque<Entry> entries;
    size_t dropped = 0;
    int writers = 0;     // live ConsoleWriter objects
    bool running = false; // the thread runs
    bool draining = false;
    bool finished = false; // the thread has drained the queue and ends
    std::atomic<bool> giveUp{false}; // the console takes nothing: stop writing
    std::thread thread;
};

Queue& queue() {
    static Queue shared;
    return shared;
}

void writeLoop(Queue& q) {
    std::unique_lock<std::mutex> hold(q.lock);
    for (;;) {
        q.changed.wait(hold, [&] { return !q.entries.empty() || q.dropped > 0 || q.draining; });
        if (q.entries.empty() && q.dropped == 0) {
            q.finished = true; // drained
            q.changed.notify_all();
            return;
        }
        std::deque<Entry> batch;
        batch.swap(q.entries);
        size_t dropped = q.dropped;
        q.dropped = 0;
        hold.unlock();
        for (const Entry& entry : batch)
            if (!writeConsole(entry.stream, entry.text, q.giveUp)) ++dropped;
        if (dropped > 0 && !q.giveUp)
            writeConsole(ConsoleStream::error,
                         fillIn(serverMessages().dropped, {std::to_string(dropped)}),
                         q.giveUp);
        hold.lock();
        if (q.giveUp) {
            q.entries.clear();
            q.dropped = 0;
        }
    }
}

void put(ConsoleStream stream, std::string text) {
    Queue& q = queue();
    std::unique_lock<std::mutex> hold(q.lock);
    if (!q.running || q.finished) {
        // No writer (or one that has ended): at once, in the caller's thread.
        static std::atomic<bool> never{false};
        writeConsole(stream, text, never);
        return;
    }
    if (q.entries.size() >= queueLimit) {
        ++q.dropped;
        return;
    }
    q.entries.push_back({stream, std::move(text)});
    q.changed.notify_all();
}

} // namespace

void consoleLine(std::string_view text) {
    put(ConsoleStream::output, std::string(text) + '\n');
}

void consoleText(std::string_view text) {
    put(ConsoleStream::output, std::string(text));
}

void errorLine(std::string_view text) {
    put(ConsoleStream::error, std::string(text) + '\n');
}

ConsoleWriter::ConsoleWriter() {
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.writers++ > 0) return;
    q.running = true;
    q.draining = false;
    q.giveUp = false;
    q.thread = std::thread(writeLoop, std::ref(q));
}

ConsoleWriter::~ConsoleWriter() {
    Queue& q = queue();
    std::unique_lock<std::mutex> hold(q.lock);
    if (--q.writers > 0) return;
    q.draining = true;
    q.changed.notify_all();
    std::thread writer = std::move(q.thread);
    hold.unlock();
    // A console that takes nothing (a full pipe nobody reads) must not keep
    // the server from ending: past the limit the rest is given up.
    hold.lock();
    if (!q.changed.wait_for(hold, drainLimit, [&] { return q.finished; })) q.giveUp = true;
    hold.unlock();
    writer.join();
    hold.lock();
    q.running = false;
    q.draining = false;
    q.finished = false;
}

} // namespace arena
