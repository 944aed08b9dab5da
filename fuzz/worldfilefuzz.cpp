// The world file's reader on hostile input, and the sensors and wall contact
// in whatever world it accepts.
//
// Input: the whole input is a world file's text.
// Checked: the reader either accepts or gives one error line naming the
// file; in an accepted world the grid readings of a few robots equal the
// plain definition's, every reading lies in 0 to 1000, and the grid's
// clearance equals the plain one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sensing.h"
#include "worldfile.h"

namespace {
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "worldfileFuzz: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    arena::world::Layout w;
    std::string error;
    if (!arena::world::parseWorld(text, "fuzz.json", w, error)) {
        if (error.rfind("fuzz.json: ", 0) != 0 || error.find('\n') != std::string::npos)
            fail("error line does not name the file or spans lines");
        return 0;
    }
    // Keep a run short: the plain definition is quadratic.
    if (w.walls.size() + w.circles.size() + w.boxes.size() > 200) return 0;
    std::vector<arena::world::Body> bodies = {{0, 0, 0, true},
                                              {1.5f, -0.5f, 2.0f, true},
                                              {-3, 4, -1, true},
                                              {1e30f, 0, 0, true},
                                              {0.2f, 0.1f, 0, false}};
    for (const arena::world::Circle& c : w.circles)
        if (bodies.size() < 12)
            bodies.push_back({static_cast<float>(c.x), static_cast<float>(c.y), 0.5f, true});
    arena::world::Sensing sensing(w);
    std::vector<arena::world::Readings> grid, plain;
    sensing.readings(bodies, 3, grid);
    arena::world::plainReadings(w, bodies, 3, plain);
    if (grid != plain) fail("grid readings differ from the plain definition");
    for (const arena::world::Readings& r : grid)
        for (int v : r)
            if (v < 0 || v > 1000) fail("reading outside 0 to 1000");
    for (const arena::world::Body& b : bodies)
        if (sensing.clearance(b.x, b.y, 0.5) != arena::world::plainClearance(w, b.x, b.y, 0.5))
            fail("grid clearance differs from the plain one");
    return 0;
}
