// The viewer's live stream reading on hostile input: received pieces of
// random sizes, some after a pause, go through the live view's own cutting
// and drawing.
//
// Input: four bytes seeding the piece sizes, then the stream.
#include <cstdint>
#include <string>

#include "canvas.h"
#include "drawing.h"
#include "liveview.h"
#include "robotrecord.h"
#include "seededrandom.h"

using namespace arena::view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    SeededRandom random(data);
    static ImageCanvas canvas(800, 800);
    StreamCutter cutter;
    SnapshotDrawing drawing;
    Scene scene;
    size_t at = 4;
    while (at < size) {
        size_t piece = std::min<size_t>(1 + random() % LiveView::receiveSize, size - at);
        if (cutter.pendingSize() + piece > LiveView::maxPendingText) break; // the view ends here
        cutter.append(reinterpret_cast<const char*>(data) + at, piece, random() % 8 == 0);
        at += piece;
        while (cutter.cut() == StreamCutter::Cut::record) {
            robotProperties robot;
            robotFromValues(robot, cutter.values());
            drawing.draw(robot, cutter.cutAfterPause(), false, canvas, scene);
        }
    }
    return 0;
}
