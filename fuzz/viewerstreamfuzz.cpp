// The viewer's live stream reading on hostile input: received pieces of
// random sizes are cut into records at "$", each record's fields parsed,
// turned into a robot and drawn, as the live view does.
//
// Input: four bytes seeding the piece sizes, then the stream.
#include <cstdint>
#include <cstring>
#include <string>

#include "canvas.h"
#include "drawing.h"
#include "liveview.h"
#include "robotrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t state;
    std::memcpy(&state, data, 4);
    state |= 1;
    auto random = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    static ImageCanvas canvas(800, 800);
    RecordValues values{};
    std::string receiveBuffer;
    int drawn = 0;
    size_t at = 4;
    while (at < size) {
        size_t piece = std::min<size_t>(1 + random() % LiveView::receiveSize, size - at);
        if (receiveBuffer.size() + piece > LiveView::maxPendingText) break;  // the view ends here
        receiveBuffer.append(reinterpret_cast<const char*>(data) + at, piece);
        at += piece;
        drawn = 0;
        for (;;) {
            std::string recordText = splitAtFirst(receiveBuffer, '$');
            if (recordText.empty()) break;
            parseFields(recordText, values);
            robotProperties robot;
            robotFromValues(robot, values);
            if (drawn++ % 100 == 0) clearDrawing(canvas);
            drawRobotRecord(robot, canvas);
        }
    }
    return 0;
}
