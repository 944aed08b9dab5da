/*
 * Builds the JSON messages by appending to a string. The encode functions write the fixed keys
 * themselves and leave the values to helpers: appendString for names and other free text,
 * appendNumber and appendDouble for numbers, appendRobots and appendShapes for nested lists. Both
 * number helpers end in appendReal, which keeps the type of its argument. The key names and the
 * order inside the arrays are the format browsers receive, so a change here has to be matched by
 * the reader.
 */
#include "webmessages.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace arena::web {

namespace {

// The comma goes before an item unless it is the first, so a snapshot without robots gives "[]".
void appendRobots(std::string& out, const Snapshot& robots) {
    out += '[';
    for (size_t r = 0; r < robots.size(); ++r) {
        if (r > 0) out += ',';
        out += '[';
        for (size_t f = 0; f < robots[r].size(); ++f) {
            if (f > 0) out += ',';
            appendNumber(out, robots[r][f]);
        }
        out += ']';
    }
    out += ']';
}

// Length of the valid UTF-8 sequence at `at`, 0 if there is none.
size_t utf8Length(const std::string& text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // C0 and C1 could start nothing but overlong forms, and 80 to BF are continuation bytes, so
    // these are refused as leads. The caller must pass at < text.size().
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // Tested before any further byte is read, which keeps the checks below inside the text. E2 82
    // at the very end needs 3 bytes, has 2, and gives 0.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Overlong three-byte forms, surrogates and code points past U+10FFFF.
    if (lead == 0xE0 && byte(at + 1) < 0xA0) return 0;
    if (lead == 0xED && byte(at + 1) >= 0xA0) return 0;
    // F0 followed by 80 to 8F would spell code points below U+10000, which have shorter forms.
    if (lead == 0xF0 && byte(at + 1) < 0x90) return 0;
    if (lead == 0xF4 && byte(at + 1) >= 0x90) return 0;
    return length;
}

// The shortest text that reads back as the same value; null for what JSON
// cannot spell (infinities, NaN).
template <class Real> void appendReal(std::string& out, Real value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The longest result for a double, such as "-2.2250738585072014e-308", has 24 characters, so
    // 32 are enough and result.ec needs no test. The type matters: 0.1 as a float gives "0.1", but
    // widened to double first it would give "0.10000000149011612".
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// A world coordinate, as a double.
void appendDouble(std::string& out, double value) {
    appendReal(out, value);
}

// N is the count of numbers per shape: 4 for boxes and walls, 3 for circles.
template <size_t N>
void appendShapes(std::string& out, const std::vector<std::array<double, N>>& shapes) {
    out += '[';
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        for (size_t k = 0; k < N; ++k) {
            if (k > 0) out += ',';
            appendDouble(out, shapes[i][k]);
        }
        out += ']';
    }
    out += ']';
}

} // namespace

void appendNumber(std::string& out, float value) {
    appendReal(out, value);
}

void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        } else if (size_t length = utf8Length(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            // One byte is replaced and the scan goes on with the next, so valid text after it
            // survives. E2 82 cut off at the end gives two replacements.
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

std::string encodeSnapshot(uint64_t seq, const Snapshot& snapshot) {
    std::string out;
    // An estimate that saves regrowth, not a limit: 3 robots reserve 40 + 270 = 310 bytes, and
    // longer text still makes the string grow.
    out.reserve(40 + snapshot.size() * 90);
    out += "{\"type\":\"snapshot\",\"seq\":";
    out += std::to_string(seq);
    out += ",\"robots\":";
    appendRobots(out, snapshot);
    out += '}';
    return out;
}

std::string encodeLiveStatus(bool connected, const std::string& host, uint16_t port) {
    std::string out = "{\"type\":\"status\",\"mode\":\"live\",\"server\":";
    out += connected ? "\"connected\"" : "\"waiting\"";
    out += ",\"host\":";
    appendString(out, host);
    out += ",\"port\":" + std::to_string(port) + '}';
    return out;
}

std::string encodePlayStatus(const std::string& file, size_t frames) {
    std::string out = "{\"type\":\"status\",\"mode\":\"play\",\"file\":";
    appendString(out, file);
    out += ",\"frames\":" + std::to_string(frames) + '}';
    return out;
}

std::string encodeRecording(const std::string& file, const Recording& recording,
                            const std::string& warning) {
    std::string out = "{\"type\":\"recording\",\"file\":";
    appendString(out, file);
    // Without a warning the key is left out altogether, not sent as an empty string.
    if (!warning.empty()) {
        out += ",\"warning\":";
        appendString(out, warning);
    }
    out += ",\"frames\":[";
    for (size_t i = 0; i < recording.frames.size(); ++i) {
        const RecordingFrame& frame = recording.frames[i];
        if (i > 0) out += ',';
        out += "{\"frame\":";
        appendNumber(out, frame.frame);
        out += ",\"tick\":";
        appendNumber(out, frame.tick);
        out += ",\"robots\":";
        appendRobots(out, frame.robots);
        out += '}';
    }
    out += "]}";
    return out;
}

std::string encodeWorld(const std::string& file, const arena::world::Layout& world) {
    // Named fields are copied into plain arrays so that one template can write all the shapes; the
    // order given here is the order in the message.
    std::vector<std::array<double, 4>> boundary, walls, boxes;
    std::vector<std::array<double, 3>> circles;
    if (world.boundary) {
        const arena::world::Box& b = *world.boundary;
        boundary.push_back({b.xmin, b.ymin, b.xmax, b.ymax});
    }
    for (const arena::world::Segment& w : world.walls)
        walls.push_back({w.x1, w.y1, w.x2, w.y2});
    for (const arena::world::Circle& c : world.circles)
        circles.push_back({c.x, c.y, c.r});
    for (const arena::world::Box& b : world.boxes)
        boxes.push_back({b.xmin, b.ymin, b.xmax, b.ymax});
    std::string out = "{\"type\":\"world\",\"file\":";
    appendString(out, file);
    out += ",\"boundary\":";
    if (boundary.empty()) {
        out += "null";
    } else {
        // A boundary of 0, 0, 10, 5 gives the 12 characters "[[0,0,10,5]]", and substr(1, 10)
        // leaves "[0,0,10,5]".
        std::string list;
        appendShapes(list, boundary);
        out += list.substr(1, list.size() - 2); // the one box, not a list of it
    }
    out += ",\"walls\":";
    appendShapes(out, walls);
    out += ",\"circles\":";
    appendShapes(out, circles);
    out += ",\"boxes\":";
    appendShapes(out, boxes);
    out += '}';
    return out;
}

} // namespace arena::web
