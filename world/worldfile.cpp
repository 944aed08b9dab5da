// The world file: JSON read with nlohmann-json, then checked key by key.
// Every failure becomes one line naming the file and where and what was
// wrong; no exception leaves this file.

#include <cctype>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "textfile.h"
#include "worldfile.h"

namespace arena::world {

Pose Layout::startFor(int id, const std::string& name) const {
    if (auto byId = startsById.find(id); byId != startsById.end()) return byId->second;
    if (auto byName = startsByName.find(name); byName != startsByName.end()) return byName->second;
    return Pose{};
}

std::vector<Segment> Layout::boundaryWalls() const {
    if (!boundary) return {};
    const Box& b = *boundary;
    return {{b.xmin, b.ymin, b.xmax, b.ymin},
            {b.xmax, b.ymin, b.xmax, b.ymax},
            {b.xmax, b.ymax, b.xmin, b.ymax},
            {b.xmin, b.ymax, b.xmin, b.ymin}};
}

namespace {

using nlohmann::json;

// A fault in the file's content, with the JSON path of the value at fault.
struct Fault {
    // Built by member() and element() from the root "$", for example $.walls[2][1].
    std::string path;
    // Printed as it stands after the path, so it carries its own "expected" or "unknown key"
    // wording.
    std::string expected;
};

bool isIdentifier(const std::string& key) {
    if (key.empty()) return false;
    // The cast matters: isalnum on a negative char, as bytes of non-ASCII text can be, is
    // undefined.
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return !std::isdigit(static_cast<unsigned char>(key[0]));
}

// A key that is no identifier is quoted as JSON, so "7" under $.starts gives $.starts["7"].
// Dumping with ASCII escapes turns a line break in a key into \n, which keeps the message on one
// line, and the replace handler keeps malformed UTF-8 from throwing while a fault is being
// reported.
std::string member(const std::string& path, const std::string& key) {
    if (isIdentifier(key)) return path + "." + key;
    return path + "[" + json(key).dump(-1, ' ', true, json::error_handler_t::replace) + "]";
}

std::string element(const std::string& path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Every number of a world's shapes and sensors lies within this many arena
// units of 0: far beyond any arena, and well inside the float range the tick
// computes in, so that the grids and the plain definitions see the same shapes.
// Start places, where robots stand, may lie anywhere in the float range.
constexpr double maxMagnitude = 1e9;

// A finite number within `limit`; a JSON number too large for a double reads
// as infinity.
double number(const json& value, const std::string& path, const std::string& expected,
              double limit = maxMagnitude) {
    if (!value.is_number()) throw Fault{path, expected};
    double v = value.get<double>();
    if (!std::isfinite(v)) throw Fault{path, expected};
    // The fixed text fits every caller: starts pass DBL_MAX as the limit, which no finite double
    // exceeds, so this fault arises just for the default limit.
    if (std::fabs(v) > limit) throw Fault{path, "expected a number between -1e9 and 1e9"};
    return v;
}

// An array of exactly `count` finite numbers.
std::vector<double> numbers(const json& value, size_t count, const std::string& path,
                            const std::string& expected, double limit = maxMagnitude) {
    // The size is checked before the loop because indexing a const json array past its end is
    // undefined. A wrong length is blamed on the array, a wrong entry on that entry.
    if (!value.is_array() || value.size() != count) throw Fault{path, expected};
    std::vector<double> out;
    for (size_t k = 0; k < count; ++k)
        out.push_back(number(value[k], element(path, k), "expected a number", limit));
    return out;
}

// Hands back the same value, not a copy, so callers can use it in a loop condition. The check thus
// runs before the first value[k], and a non-array is refused instead of being looped over by
// whatever size() says of it.
const json& listOf(const json& value, const std::string& path, const std::string& what) {
    if (!value.is_array()) throw Fault{path, "expected an array of " + what};
    return value;
}

void readBoundary(const json& value, Layout& out) {
    const std::string path = "$.boundary";
    const std::string expected = "expected [xmin, ymin, xmax, ymax] with xmin < xmax, ymin < ymax";
    std::vector<double> v = numbers(value, 4, path, expected);
    if (!(v[0] < v[2] && v[1] < v[3])) throw Fault{path, expected};
    out.boundary = Box{v[0], v[1], v[2], v[3]};
}

void readWalls(const json& value, Layout& out) {
    const std::string path = "$.walls";
    const std::string expected = "expected [x1, y1, x2, y2] with two different ends";
    for (size_t k = 0; k < listOf(value, path, "walls [x1, y1, x2, y2]").size(); ++k) {
        std::vector<double> v = numbers(value[k], 4, element(path, k), expected);
        if (v[0] == v[2] && v[1] == v[3]) throw Fault{element(path, k), expected};
        out.walls.push_back({v[0], v[1], v[2], v[3]});
    }
}

void readCircles(const json& value, Layout& out) {
    const std::string path = "$.circles";
    const std::string expected = "expected [x, y, r] with r > 0";
    for (size_t k = 0; k < listOf(value, path, "circles [x, y, r]").size(); ++k) {
        std::vector<double> v = numbers(value[k], 3, element(path, k), expected);
        if (!(v[2] > 0)) throw Fault{element(path, k), expected};
        out.circles.push_back({v[0], v[1], v[2]});
    }
}

void readBoxes(const json& value, Layout& out) {
    const std::string path = "$.boxes";
    const std::string expected = "expected [xmin, ymin, xmax, ymax] with xmin < xmax, ymin < ymax";
    for (size_t k = 0; k < listOf(value, path, "boxes [xmin, ymin, xmax, ymax]").size(); ++k) {
        std::vector<double> v = numbers(value[k], 4, element(path, k), expected);
        if (!(v[0] < v[2] && v[1] < v[3])) throw Fault{element(path, k), expected};
        out.boxes.push_back({v[0], v[1], v[2], v[3]});
    }
}

void readStarts(const json& value, Layout& out) {
    const std::string path = "$.starts";
    if (!value.is_object())
        throw Fault{path, "expected an object of robot ids or names to [x, y, heading]"};
    for (const auto& [key, place] : value.items()) {
        const std::string at = member(path, key);
        const std::string expected = "expected [x, y, heading] within the float range";
        std::vector<double> v = numbers(place, 3, at, expected, DBL_MAX);
        for (double c : v)
            if (std::fabs(c) > FLT_MAX) throw Fault{at, expected};
        Pose pose{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
        bool digits = key.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            out.startsByName[key] = pose;
            continue;
        }
        // Digits make a robot id; leading zeros name the same id.
        size_t first = key.find_first_not_of('0');
        std::string_view significant = first == std::string::npos
                                           ? std::string_view("0")
                                           : std::string_view(key).substr(first);
        if (significant.size() > 10 || (significant.size() == 10 && significant > "2147483647"))
            throw Fault{at, "expected a robot id from 0 to 2147483647"};
        int id = std::stoi(std::string(significant));
        if (!out.startsById.emplace(id, pose).second)
            throw Fault{at, "expected one start per robot id, " + std::to_string(id) + " twice"};
    }
}

void readWallContact(const json& value, Layout& out) {
    const std::string expected = "expected \"stop\" or \"eliminate\"";
    if (!value.is_string()) throw Fault{"$.wallContact", expected};
    const std::string& v = value.get_ref<const std::string&>();
    if (v == "stop")
        out.wallContact = WallContact::stop;
    else if (v == "eliminate")
        out.wallContact = WallContact::eliminate;
    else
        throw Fault{"$.wallContact", expected};
}

void readSensors(const json& value, Layout& out) {
    const std::string path = "$.sensors";
    if (!value.is_object()) throw Fault{path, "expected an object"};
    SensorLayout& layout = out.sensors;
    for (const auto& [key, v] : value.items()) {
        const std::string at = member(path, key);
        if (key == "comment") continue;
        if (key == "bearingsDeg") {
            std::vector<double> b = numbers(v, 8, at, "expected an array of 8 numbers (degrees)");
            for (size_t k = 0; k < 8; ++k)
                layout.bearingsDeg[k] = b[k];
        } else if (key == "range") {
            layout.range = number(v, at, "expected a number > 0");
            if (!(layout.range > 0)) throw Fault{at, "expected a number > 0"};
        } else if (key == "noise") {
            layout.noise = number(v, at, "expected a number >= 0");
            if (!(layout.noise >= 0)) throw Fault{at, "expected a number >= 0"};
        } else if (key == "seed") {
            if (!v.is_number_unsigned())
                throw Fault{at, "expected a whole number from 0 to 18446744073709551615"};
            layout.seed = v.get<uint64_t>();
        } else {
            throw Fault{at, "unknown key, expected bearingsDeg, range, noise, seed or comment"};
        }
    }
}

void readWorld(const json& root, Layout& out) {
    if (!root.is_object()) throw Fault{"$", "expected an object"};
    for (const auto& [key, value] : root.items()) {
        if (key == "comment") continue;
        if (key == "boundary")
            readBoundary(value, out);
        else if (key == "walls")
            readWalls(value, out);
        else if (key == "circles")
            readCircles(value, out);
        else if (key == "boxes")
            readBoxes(value, out);
        else if (key == "starts")
            readStarts(value, out);
        else if (key == "wallContact")
            readWallContact(value, out);
        else if (key == "sensors")
            readSensors(value, out);
        else
            throw Fault{member("$", key), "unknown key, expected boundary, walls, circles, boxes, "
                                          "starts, wallContact, sensors or comment"};
    }
}

// nlohmann's message without its "[json.exception.parse_error.101] parse
// error at " prefix: "line L, column C: what went wrong".
std::string syntaxMessage(const std::string& what) {
    const std::string marker = "parse error at ";
    size_t at = what.find(marker);
    if (at != std::string::npos) return what.substr(at + marker.size());
    return what;
}

// "line L, column C" of the byte at `at` of the text.
std::string placeOf(const std::string& text, size_t at) {
    size_t line = 1, column = 1;
    for (size_t k = 0; k < at; ++k) {
        if (text[k] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's other parse failure, a number beyond the double range, names
// the number but not where it is: the place of its first occurrence.
std::string overflowMessage(const std::string& what, const std::string& text) {
    size_t close = what.find("] ");
    std::string message = close == std::string::npos ? what : what.substr(close + 2);
    size_t open = message.find('\'');
    size_t end = message.rfind('\'');
    if (open == std::string::npos || end <= open + 1) return message;
    size_t at = text.find(message.substr(open + 1, end - open - 1));
    if (at == std::string::npos) return message;
    return placeOf(text, at) + ": " + message;
}

// Deeper than any world file needs (its shapes lie at depth 3), and shallow
// enough that a file of brackets cannot make the parser hold gigabytes.
constexpr int maxDepth = 100;

// A pass over the text before it is parsed into values, which finds the
// first key given twice in one object (nlohmann itself keeps the last) or
// value nested deeper than maxDepth, with its JSON path. It keeps, per open
// array or object, only its name in its parent and its keys, and builds a
// path only for the fault. (A parser callback could do the same, but
// nlohmann's callback parser walks the parent array at the end of every
// object, which makes a long array of objects quadratic.)
class StrictKeys : public json::json_sax_t {
  public:
    // The fault found, if any; a syntax error stops the pass and is left to
    // the parse that follows, which words it.
    std::optional<Fault> fault;

    bool null() override { return closed(); }
    bool boolean(bool) override { return closed(); }
    bool number_integer(number_integer_t) override { return closed(); }
    bool number_unsigned(number_unsigned_t) override { return closed(); }
    bool number_float(number_float_t, const string_t&) override { return closed(); }
    bool string(string_t&) override { return closed(); }
    bool binary(binary_t&) override { return closed(); }
    bool start_object(std::size_t) override { return opened(false); }
    bool start_array(std::size_t) override { return opened(true); }
    bool end_object() override { return ended(); }
    bool end_array() override { return ended(); }
    bool key(string_t& key) override {
        Open& object = open_.back();
        object.key = key;
        if (object.keys.insert(key).second) return true;
        fault = Fault{pathHere(), "duplicate key"};
        return false;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // An open array or object: its name in its parent ("" for the root),
    // then its keys so far or the index of its next element.
    struct Open {
        bool array;
        std::string name;
        std::set<std::string> keys;
        size_t next;
        std::string key;
    };

    bool opened(bool array) {
        if (open_.size() >= static_cast<size_t>(maxDepth)) {
            fault = Fault{pathHere(), "expected at most " + std::to_string(maxDepth) +
                                          " levels of nested arrays and objects"};
            return false;
        }
        std::string name;
        if (!open_.empty())
            name =
                open_.back().array ? element("", open_.back().next) : member("", open_.back().key);
        open_.push_back({array, std::move(name), {}, 0, {}});
        return true;
    }
    bool ended() {
        open_.pop_back();
        return closed();
    }
    // A value of the innermost open array or object is complete.
    bool closed() {
        if (!open_.empty() && open_.back().array) ++open_.back().next;
        return true;
    }
    // The path of the value the parser is at: the open values, then the key
    // or element being read.
    std::string pathHere() const {
        std::string path = "$";
        for (const Open& o : open_)
            path += o.name;
        if (open_.empty()) return path;
        const Open& top = open_.back();
        return top.array ? element(path, top.next) : member(path, top.key);
    }

    std::vector<Open> open_;
};

} // namespace

bool parseWorld(const std::string& text, const std::string& name, Layout& out, std::string& error) {
    // nlohmann takes a NUL byte for the end of its input, and would ignore
    // whatever follows it.
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        error = name + ": " + placeOf(text, nul) + ": a NUL byte, which JSON does not allow";
        return false;
    }
    StrictKeys strict;
    json::sax_parse(text, &strict);
    if (strict.fault) {
        error = name + ": " + strict.fault->path + ": " + strict.fault->expected;
        return false;
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        error = name + ": " + syntaxMessage(e.what());
        return false;
    } catch (const json::exception& e) {
        error = name + ": " + overflowMessage(e.what(), text);
        return false;
    }
    Layout world;
    try {
        readWorld(root, world);
    } catch (const Fault& fault) {
        error = name + ": " + fault.path + ": " + fault.expected;
        return false;
    } catch (const json::exception& e) {
        error = name + ": " + e.what();
        return false;
    }
    out = std::move(world);
    return true;
}

bool loadWorld(const std::string& path, Layout& out, std::string& error) {
    std::error_code code;
    if (!std::filesystem::exists(path, code)) {
        error = path + ": cannot be read as a world file";
        return false;
    }
    arena::TextFile file = arena::readTextFile(path, arena::maxWorldFileBytes);
    if (!file.ok()) {
        error = path + ": " + file.error;
        return false;
    }
    return parseWorld(file.text, path, out, error);
}

} // namespace arena::world
