// The upstream reader on its own, against a scripted stream: what it hands on
// for chosen bytes, pauses and drops, with no browser and no HTTP.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "upstream.h"
#include "webtestsupport.h"

using namespace arena::web;

namespace {

using namespace webtest;
using namespace std::chrono_literals;

// An Upstream on its own io thread; what it hands on, as text:
// "up", "down", or "seq:id,id,..." for a snapshot (ids and x of each record).
class Reader {
  public:
    explicit Reader(uint16_t port) {
        Upstream::Sink sink;
        sink.status = [this](bool connected) { note(connected ? "up" : "down"); };
        sink.snapshot = [this](uint64_t seq, const Snapshot& snapshot) {
            std::string text = std::to_string(seq) + ":";
            for (const arena::StreamRecord& record : snapshot)
                text += std::to_string(static_cast<int>(record[0])) + "@" +
                        std::to_string(static_cast<int>(record[4])) + ",";
            note(text);
        };
        upstream_ = std::make_unique<Upstream>(io_, "127.0.0.1", port, std::move(sink));
        asio::post(io_, [this] { upstream_->start(); });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Reader() {
        asio::post(io_, [this] {
            upstream_->stop();
            work_.reset();
        });
        thread_.join();
    }
    // Waits until `count` events have come; all events so far.
    std::vector<std::string> events(size_t count, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
        return events_;
    }

  private:
    void note(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(io_);
    std::unique_ptr<Upstream> upstream_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

TEST(Upstream, CutsSnapshotsAtAnIdNotGreaterAndAtAPause) {
    StreamServer stream;
    Reader reader(stream.port());
    stream.accept();
    EXPECT_EQ(reader.events(2), (Events{"down", "up"}));
    // Ids 1, 2, then 1 again: the first snapshot ends at the second 1. The
    // half record waits for its "$"; the pause then ends the second snapshot.
    ASSERT_TRUE(stream.send(rec(1, 10) + rec(2, 20) + rec(1, 11)));
    EXPECT_EQ(reader.events(3), (Events{"down", "up", "1:1@10,2@20,"}));
    std::string half = rec(3, 31);
    ASSERT_TRUE(stream.send(half.substr(0, 5)));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reader.events(3, 0s).size(), 3u);
    ASSERT_TRUE(stream.send(half.substr(5)));
    EXPECT_EQ(reader.events(4), (Events{"down", "up", "1:1@10,2@20,", "2:1@11,3@31,"}));
}

TEST(Upstream, ADropOrTextThatIsNoStreamIsToldAndTheConnectionComesBack) {
    StreamServer stream;
    Reader reader(stream.port());
    stream.accept();
    ASSERT_TRUE(stream.send(rec(5, 1)));
    EXPECT_EQ(reader.events(3), (Events{"down", "up", "1:5@1,"}));
    stream.drop();
    stream.accept(); // the reconnect, about a second later
    EXPECT_EQ(reader.events(5), (Events{"down", "up", "1:5@1,", "down", "up"}));
    // A fresh cutter after the reconnect, and seq goes on counting.
    ASSERT_TRUE(stream.send(rec(5, 2)));
    EXPECT_EQ(reader.events(6).back(), "2:5@2,");
    ASSERT_TRUE(stream.send(std::string(70 * 1024, 'x')));
    EXPECT_EQ(reader.events(7).back(), "down");
    stream.accept();
    EXPECT_EQ(reader.events(8).back(), "up");
}

} // namespace
