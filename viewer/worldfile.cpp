/*
 * Reads a world file as JSON and keeps its boundary, walls, circles and boxes. The text is parsed
 * whole, then numbers checks one fixed-length array and list applies it to an array of them. The
 * first fault found is left in a message string, whose being empty means success, and the caller's
 * picture is replaced only then.
 */
#include "worldfile.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The line and column of a byte offset in the text, both from 1.
std::string place(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

template <size_t N>
bool numbers(const json& value, const std::string& where, std::array<double, N>& out,
             std::string& what) {
    if (!value.is_array() || value.size() != N) {
        what = where + ": expected an array of " + std::to_string(N) + " numbers";
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        // The type is tested first because get<double> throws on a value that is not a number.
        if (!value[i].is_number() || !std::isfinite(value[i].get<double>())) {
            what = where + "[" + std::to_string(i) + "]: expected a finite number";
            return false;
        }
        out[i] = value[i].get<double>();
    }
    return true;
}

template <size_t N>
bool list(const json& root, const char* key, std::vector<std::array<double, N>>& out,
          std::string& what) {
    // A missing key is no error and leaves the list empty. The test is also needed because
    // operator[] on a const object requires the key to exist.
    if (!root.contains(key)) return true;
    const json& items = root[key];
    std::string where = std::string("/") + key;
    if (!items.is_array()) {
        what = where + ": expected an array";
        return false;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        std::array<double, N> item{};
        // A bad second number in the third wall is reported as "/walls/2[1]".
        if (!numbers(items[i], where + "/" + std::to_string(i), item, what)) return false;
        out.push_back(item);
    }
    return true;
}

} // namespace

bool loadWorldPicture(const std::string& path, WorldPicture& world, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "arenaview: --world: cannot open '" + path + "'";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& failure) {
        // The parser counts bytes from 1 while place takes an offset from 0; a position of 0 stays
        // 0 instead of wrapping.
        error = "arenaview: " + path + ": " + place(text, failure.byte > 0 ? failure.byte - 1 : 0) +
                ": not valid JSON";
        return false;
    }
    std::string what;
    WorldPicture read;
    if (!root.is_object()) {
        what = "/: expected an object";
    } else if (root.contains("boundary")) {
        std::array<double, 4> boundary{};
        if (numbers(root["boundary"], "/boundary", boundary, what)) read.boundary = boundary;
    }
    if (what.empty() && root.is_object()) {
        // The && chain stops at the first bad list, so a later one cannot overwrite its message.
        list(root, "walls", read.walls, what) && list(root, "circles", read.circles, what) &&
            list(root, "boxes", read.boxes, what);
    }
    if (!what.empty()) {
        error = "arenaview: " + path + ": " + what;
        return false;
    }
    world = std::move(read);
    return true;
}
