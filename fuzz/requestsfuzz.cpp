// Feeds a byte stream to the server's request framing in chunks of random
// sizes, as a robot connection receives it, and executes every request on an
// in-process world, with simulation ticks, viewer snapshots and export
// frames in between.
//
// Input: four bytes seeding the chunk sizes and the robot ids, then the stream.
// Checked: the framing of the chunks equals the framing of the whole stream;
// every reply is short; every snapshot is whole records of 25 fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "exportframe.h"
#include "framer.h"
#include "seededrandom.h"
#include "snapshot.h"
#include "world.h"

using namespace arena;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "requestsFuzz: %s: %zu bytes\n", what, detail.size());
    std::abort();
}

// The requests of the whole stream, cut at every NUL, up to the first one that
// is too long (then `tooLong` is set).
std::vector<std::string> referenceFraming(const std::string& stream, bool& tooLong) {
    std::vector<std::string> requests;
    tooLong = false;
    size_t at = 0;
    for (;;) {
        size_t end = stream.find('\0', at);
        size_t length = (end == std::string::npos ? stream.size() : end) - at;
        if (length >= maxRequestSize) {
            tooLong = true;
            return requests;
        }
        if (end == std::string::npos) return requests;
        requests.push_back(stream.substr(at, length));
        at = end + 1;
    }
}

void checkSnapshot(const std::string& snapshot) {
    size_t fields = 0;
    for (char c : snapshot) {
        if (c == ';') {
            ++fields;
        } else if (c == '$') {
            if (fields != 25) fail("record without 25 fields", snapshot);
            fields = 0;
        } else if (!std::strchr("0123456789.-+einfa", c)) {
            fail("stray character in snapshot", snapshot);
        }
    }
    if (fields != 0) fail("unfinished record", snapshot);
}

std::FILE* scriptSink() {
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    SeededRandom random(data);
    const std::string stream(reinterpret_cast<const char*>(data) + 4, size - 4);

    bool expectTooLong = false;
    const std::vector<std::string> expected = referenceFraming(stream, expectTooLong);

    World world;
    RequestFramer framer;
    std::vector<std::string> framed;
    bool tooLong = false;
    int actualTime = 1;
    TableCopy lastRobots;

    size_t at = 0;
    while (at < stream.size() && !tooLong) {
        size_t chunk = 1 + random() % (random() % 4 == 0 ? maxRequestSize : 64);
        chunk = std::min(chunk, stream.size() - at);
        framer.append(stream.data() + at, chunk);
        at += chunk;
        std::string text;
        for (;;) {
            RequestFramer::Next next = framer.next(text);
            if (next == RequestFramer::Next::incomplete) break;
            if (next == RequestFramer::Next::tooLong) {
                tooLong = true;
                break;
            }
            framed.push_back(text);
            int id = static_cast<int>(random() % 6);
            CommandContext context;
            std::string reply = executeRequest(world, text, id, &context);
            // Every reply is one number, except "getState", one stream record
            // of 25 fields.
            bool record = text.substr(0, text.find('\n')) == "getState";
            size_t replyBound = record ? 25 * 16 : 16;
            if (reply.size() > replyBound) fail("reply too long", reply);
            if (reply.empty() && !context.mustWait) fail("empty reply", text);
            uint32_t extra = random() % 8;
            if (extra == 0) simulationTick(world);
            if (extra == 1) checkSnapshot(viewerSnapshot(world.robots));
            if (extra == 2 && scriptSink())
                writeFrame(scriptSink(), world.robots, actualTime, lastRobots);
        }
        if (framer.pendingSize() >= maxRequestSize && !tooLong)
            fail("framer kept a too long request", stream);
    }
    if (framed != expected) fail("chunked framing differs from the whole stream's", stream);
    if (tooLong != expectTooLong) fail("too-long verdict differs", stream);
    simulationTick(world);
    checkSnapshot(viewerSnapshot(world.robots));
    return 0;
}
