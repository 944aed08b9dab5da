// arenaweb's readers on hostile input: the bytes as a viewer stream in
// received pieces of random sizes, each with or without a pause before it,
// and the same bytes as a position file; every snapshot, frame and recording
// is encoded and must be valid JSON.
//
// Input: four bytes seeding the piece sizes and pauses, then the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "replayfile.h"
#include "seededrandom.h"
#include "snapshotcutter.h"
#include "webmessages.h"

using namespace arena::web;

namespace {

void mustBeJson(const std::string& text) {
    if (!nlohmann::json::accept(text)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    SeededRandom random(data);
    std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

    SnapshotCutter cutter;
    std::vector<Snapshot> done;
    uint64_t seq = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t piece = std::min<size_t>(1 + random() % 4096, bytes.size() - at);
        bool afterPause = random() % 4 == 0;
        if (!cutter.feed(bytes.substr(at, piece), afterPause, done)) cutter.reset();
        at += piece;
        if (random() % 3 == 0) cutter.pause(done);
        for (const Snapshot& snapshot : done)
            mustBeJson(encodeSnapshot(++seq, snapshot));
        done.clear();
    }
    cutter.pause(done);
    for (const Snapshot& snapshot : done)
        mustBeJson(encodeSnapshot(++seq, snapshot));

    Recording recording;
    std::string error;
    if (decodeRecording(bytes, recording, error)) {
        mustBeJson(encodeRecording(std::string(bytes.substr(0, 16)), recording));
        mustBeJson(encodePlayStatus(std::string(bytes.substr(0, 16)), recording.frames.size()));
    }
    return 0;
}
