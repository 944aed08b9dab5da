#pragma once
// The messages arenaweb sends to browsers, each one JSON text (docs/web.md).

#include <cstdint>
#include <string>

#include "replayfile.h"
#include "snapshotcutter.h"
#include "worldfile.h"

namespace arena::web {

// A number as JSON: the shortest text that reads back as the same 32-bit
// float ("15", "-3.25", "1e+06"); NaN and infinities, which JSON cannot
// hold, as null.
void appendNumber(std::string& out, float value);

// {"type":"snapshot","seq":N,"robots":[[25 numbers],...]}
std::string encodeSnapshot(uint64_t seq, const Snapshot& snapshot);

// {"type":"status","mode":"live","server":"connected"|"waiting","host":H,"port":P}
std::string encodeLiveStatus(bool connected, const std::string& host, uint16_t port);

// {"type":"status","mode":"play","file":NAME,"frames":N}
std::string encodePlayStatus(const std::string& file, size_t frames);

// {"type":"recording","file":NAME,"frames":[{"frame":F,"tick":T,"robots":[...]},...]}; with a
// warning (where the reading stopped) "warning":TEXT follows the file name.
std::string encodeRecording(const std::string& file, const Recording& recording,
                            const std::string& warning = "");

// {"type":"world","file":NAME,"boundary":[xmin,ymin,xmax,ymax] or null,
//  "walls":[[x1,y1,x2,y2],...],"circles":[[x,y,r],...],"boxes":[[xmin,ymin,xmax,ymax],...]}
std::string encodeWorld(const std::string& file, const arena::world::Layout& world);

// A JSON string literal with quotes and escapes; bytes that are not UTF-8
// text are replaced, so any file name gives valid JSON.
void appendString(std::string& out, const std::string& text);

} // namespace arena::web
