// The world file's reader: a full file, the defaults, start places, a table
// of files refused before they are parsed, and a table of malformed files
// with their exact error lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "textfile.h"
#include "worldfile.h"

namespace {

TEST(WorldFile, ReadsEveryKey) {
    const std::string text = R"({
  "comment": "a test world",
  "boundary": [-10, -5, 10, 5],
  "walls": [[0, 0, 1, 1], [2, 2, 3, 2.5]],
  "circles": [[4, 4, 0.5]],
  "boxes": [[-3, -3, -2, -1]],
  "starts": {"0": [1, 2, 0.5], "007": [3, 4, 1], "Velotar": [5, 6, 1.5]},
  "wallContact": "eliminate",
  "sensors": {"comment": "wide", "bearingsDeg": [0, 10, 20, 30, -30, -20, -10, 180],
              "range": 3, "noise": 0.25, "seed": 99}
})";
    arena::world::Layout w;
    std::string error;
    ASSERT_TRUE(arena::world::parseWorld(text, "t.json", w, error)) << error;
    // The ASSERT lines end the test before the lines that read through the optional or index into
    // a vector, so a failed parse gives a message and not undefined behaviour.
    ASSERT_TRUE(w.boundary.has_value());
    EXPECT_EQ(w.boundary->xmin, -10);
    EXPECT_EQ(w.boundary->ymax, 5);
    ASSERT_EQ(w.walls.size(), 2u);
    // Exact comparison of floating-point values works here because the fractions in the text, such
    // as 2.5, 0.25 and 1.5, have exact binary forms. A value like 0.1 would need more care, above
    // all in the float fields.
    EXPECT_EQ(w.walls[1].y2, 2.5);
    ASSERT_EQ(w.circles.size(), 1u);
    EXPECT_EQ(w.circles[0].r, 0.5);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].xmax, -2);
    EXPECT_EQ(w.wallContact, arena::world::WallContact::eliminate);
    EXPECT_EQ(w.sensors.bearingsDeg[7], 180);
    EXPECT_EQ(w.sensors.range, 3);
    EXPECT_EQ(w.sensors.noise, 0.25);
    EXPECT_EQ(w.sensors.seed, 99u);
    // A key of digits is read as a robot id by its value, so "0" and "007" make the two id entries
    // and the second is found under 7. "Velotar" is not a number and goes to the map by name.
    ASSERT_EQ(w.startsById.size(), 2u);
    EXPECT_EQ(w.startsById.at(7).x, 3);
    EXPECT_EQ(w.startsByName.at("Velotar").heading, 1.5f);
    // The boundary gives one wall for each of its four sides, and they stay apart from the two
    // entries in walls, whose size is still 2.
    EXPECT_EQ(w.boundaryWalls().size(), 4u);
}

// No key is required, and this test pins the values that stand in for the absent ones. A changed
// default alters what existing world files mean, so it should fail here first.
TEST(WorldFile, EmptyObjectIsTheEmptyWorld) {
    arena::world::Layout w;
    std::string error;
    ASSERT_TRUE(arena::world::parseWorld("{}", "e.json", w, error)) << error;
    EXPECT_FALSE(w.boundary.has_value());
    EXPECT_TRUE(w.walls.empty());
    EXPECT_EQ(w.wallContact, arena::world::WallContact::stop);
    EXPECT_EQ(w.sensors.range, 2.0);
    EXPECT_EQ(w.sensors.noise, 0.0);
    // The default bearings are not all alike, so checking the first and the fifth also notices a
    // changed order.
    EXPECT_EQ(w.sensors.bearingsDeg[0], 17);
    EXPECT_EQ(w.sensors.bearingsDeg[4], -150);
    EXPECT_TRUE(w.boundaryWalls().empty());
}

// Pins the order of lookup in startFor: the id, then the name, then a start of zeros. The name
// entry stands first in the text, so being listed earlier does not help it.
TEST(WorldFile, IdEntryWinsOverNameEntry) {
    arena::world::Layout w;
    std::string error;
    ASSERT_TRUE(arena::world::parseWorld(R"({"starts": {"Velotar": [5, 6, 1], "2": [7, 8, 2]}})",
                                         "s", w, error));
    // Robot 2 matches both entries and gets x = 7 from its id. Robot 3 has no id entry, so its
    // name gives x = 5. With the name "Other" neither matches and the result is 0.
    EXPECT_EQ(w.startFor(2, "Velotar").x, 7);
    EXPECT_EQ(w.startFor(3, "Velotar").x, 5);
    EXPECT_EQ(w.startFor(3, "Other").x, 0);
    EXPECT_EQ(w.startFor(3, "Other").heading, 0);
}

TEST(WorldFile, LoadsFromDiskAndNamesAMissingFile) {
    // The random number keeps runs that share the temporary folder from meeting in one directory.
    auto dir = std::filesystem::temp_directory_path() /
               ("worldfile_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "w.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadWorld opens it.
    std::ofstream(path) << R"({"walls": [[0, 0, 1, 0]]})";
    arena::world::Layout w;
    std::string error;
    ASSERT_TRUE(arena::world::loadWorld(path, w, error)) << error;
    EXPECT_EQ(w.walls.size(), 1u);
    const std::string missing = (dir / "missing.json").string();
    EXPECT_FALSE(arena::world::loadWorld(missing, w, error));
    // The message opens with the path exactly as it was passed in, so the expected text is built
    // from the same string.
    EXPECT_EQ(error, missing + ": cannot be read as a world file");
    std::filesystem::remove_all(dir);
}

// Joins the given number of copies of piece; zero gives an empty string. It builds the long path
// of the NestedTooDeep case.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int k = 0; k < times; ++k)
        out += piece;
    return out;
}

TEST(WorldFile, TakesWhiteSpaceAfterTheValueAndDeepComments) {
    arena::world::Layout w;
    std::string error;
    // Space, newline, tab and carriage return are the four white space characters of JSON, and
    // each one may follow the value.
    EXPECT_TRUE(arena::world::parseWorld("{\"walls\": []} \n\t\r\n", "w.json", w, error)) << error;
    // The outer object is one level and the 99 arrays make it 100, the most that is accepted;
    // NestedTooDeep has one array more. The walls key after the comment shows that reading goes on
    // once the arrays are closed.
    const std::string deep =
        "{\"comment\": " + std::string(99, '[') + std::string(99, ']') + ", \"walls\": []}";
    EXPECT_TRUE(arena::world::parseWorld(deep, "w.json", w, error)) << error;
}

// A folder for one test, removed at its end.
class ScratchDir {
  public:
    // Creates the folder at once, so a test can write into path() straight away.
    ScratchDir()
        : dir_(std::filesystem::temp_directory_path() /
               ("worldfile_test_" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(dir_);
    }
    // Runs on each way out of the test body, including a failed ASSERT and GTEST_SKIP, since both
    // simply return.
    ~ScratchDir() {
        // With an error code, remove_all reports a file system error instead of throwing it. An
        // exception that left a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // The reference is valid only as long as the ScratchDir itself.
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

// A file that is refused before its text is parsed: how to make it in a
// scratch folder (empty where this system has no such thing), and the reason
// given after its name.
struct RefusedFile {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    std::string name;
    // Called inside the test, not when the table is built, so nothing is created on disk for a
    // test that is filtered out.
    std::function<std::string(const std::filesystem::path&)> make;
    std::string reason;
};

class Refused : public testing::TestWithParam<RefusedFile> {};

TEST_P(Refused, NamesTheFileAndTheReason) {
    // Must stay in scope until loadWorld has returned, because its destructor deletes the file
    // under test.
    ScratchDir dir;
    const std::string path = GetParam().make(dir.path());
    if (path.empty()) GTEST_SKIP() << "no such file here";
    arena::world::Layout w;
    // A marker: a refused load must leave the layout as it was, so this one wall has to be there
    // afterwards. An empty layout could not show whether the reader had cleared it.
    w.walls.push_back({9, 9, 8, 8});
    std::string error;
    EXPECT_FALSE(arena::world::loadWorld(path, w, error));
    EXPECT_EQ(error, path + ": " + GetParam().reason);
    EXPECT_EQ(w.walls.size(), 1u);
}

// Turns a path that this system lacks into the empty string, which makes the test skip itself
// instead of failing.
std::string existing(const std::string& path) {
    return std::filesystem::exists(path) ? path : "";
}

// The order of the reader's checks matters to some rows. The Directory row passes the scratch
// folder itself, and the Device and ReadError rows use paths of the system, which they neither
// create nor change.
INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    testing::Values(
        RefusedFile{"Directory", [](const auto& dir) { return dir.string(); }, "is a directory"},
        RefusedFile{"Device", [](const auto&) { return existing("/dev/zero"); },
                    "is a device, not a regular file"},
        // A FIFO with no writer, which an open() would wait on for ever.
        RefusedFile{"Fifo",
                    [](const auto& dir) {
                        const std::string path = (dir / "fifo").string();
                        // The single quotes keep a temporary path with spaces in one piece, and
                        // the redirection hides the shell's complaint where mkfifo does not exist.
                        const std::string command = "mkfifo '" + path + "' 2>/dev/null";
                        // Any status but 0 means that no FIFO was made, and the empty path then
                        // skips the test.
                        return std::system(command.c_str()) == 0 ? path : "";
                    },
                    "is a FIFO, not a regular file"},
        RefusedFile{"LargerThanTheCap",
                    [](const auto& dir) {
                        const std::string path = (dir / "large.json").string();
                        std::ofstream(path) << "{}";
                        // One byte above the cap is the smallest size that must be refused.
                        // Growing the file fills it with zero bytes, so it would also fail as
                        // holding a NUL byte; the expected reason shows that the size is reported
                        // first.
                        std::filesystem::resize_file(path, arena::maxWorldFileBytes + 1);
                        return path;
                    },
                    "is larger than 64 MiB"},
        RefusedFile{"NulByte",
                    [](const auto& dir) {
                        const std::string path = (dir / "nul.json").string();
                        // The length 4 counts the two braces, the NUL and the newline. Without it
                        // the string would end at the NUL and the file would be a valid empty
                        // world.
                        std::ofstream(path, std::ios::binary) << std::string("{}\0\n", 4);
                        return path;
                    },
                    "is not a text file (it holds a NUL byte)"},
        // A regular file whose every read fails.
        RefusedFile{"ReadError", [](const auto&) { return existing("/proc/self/mem"); },
                    "Input/output error"}),
    [](const auto& info) { return info.param.name; });

// One row of the table below. The text goes straight to parseWorld, so these cases touch no disk.
struct BadFile {
    std::string name;
    // May hold NUL bytes, so such rows give the length: 15 is "{}", the NUL and the 12 characters
    // after it.
    std::string text;
    // The whole message. Errors of syntax give line and column; errors of content give a path from
    // $, where a plain key follows a dot, as in $.starts.x, and other keys are quoted in brackets,
    // as in $.starts["1"].
    std::string error;
};

class Malformed : public testing::TestWithParam<BadFile> {};

TEST_P(Malformed, GivesOneExactErrorLine) {
    arena::world::Layout w;
    // The marker wall again, as a parse that fails halfway must not leave a partly filled layout.
    w.walls.push_back({9, 9, 8, 8});
    std::string error;
    EXPECT_FALSE(arena::world::parseWorld(GetParam().text, "bad.json", w, error));
    // Equality, not a search for a part, so a changed word in the reader's own messages or in the
    // JSON library's syntax errors fails here.
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(w.walls.size(), 1u); // the output is left alone
}

// Several rows sit just past a limit. 1e400 overflows a double, while -2e300 fits one but breaks
// the bound of 1e9. The id 2147483648 is one above the largest 32-bit int and is not taken as a
// name instead. "1" and "01" are different keys for the same id, so they pass the duplicate key
// check and fail the one for ids. In NestedTooDeep the hundredth array is level 101, reached by 99
// steps of [0], and is reported before the missing closing brackets.
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    testing::Values(
        BadFile{"Empty", "",
                "bad.json: line 1, column 1: syntax error while parsing value - unexpected end "
                "of input; expected '[', '{', or a literal"},
        BadFile{"MissingComma", "{\n  \"walls\": [[0, 0, 1, 1]]\n  \"circles\": []\n}",
                "bad.json: line 3, column 11: syntax error while parsing object - unexpected "
                "string literal; expected '}'"},
        BadFile{"TrailingText", "{} x",
                "bad.json: line 1, column 4: syntax error while parsing value - invalid literal; "
                "last read: '{} x'; expected end of input"},
        BadFile{"NotAnObject", "[1, 2]", "bad.json: $: expected an object"},
        BadFile{"UnknownKey", R"({"wall": []})",
                "bad.json: $.wall: unknown key, expected boundary, walls, circles, boxes, starts, "
                "wallContact, sensors or comment"},
        BadFile{"BoundaryShort", R"({"boundary": [0, 0, 1]})",
                "bad.json: $.boundary: expected [xmin, ymin, xmax, ymax] with xmin < xmax, "
                "ymin < ymax"},
        BadFile{"BoundaryInverted", R"({"boundary": [0, 0, -1, 1]})",
                "bad.json: $.boundary: expected [xmin, ymin, xmax, ymax] with xmin < xmax, "
                "ymin < ymax"},
        BadFile{"WallsNotArray", R"({"walls": {}})",
                "bad.json: $.walls: expected an array of walls [x1, y1, x2, y2]"},
        BadFile{"WallText", R"({"walls": [[0, 0, 1, 1], [0, "a", 1, 1]]})",
                "bad.json: $.walls[1][1]: expected a number"},
        BadFile{"WallPoint", R"({"walls": [[1, 1, 1, 1]]})",
                "bad.json: $.walls[0]: expected [x1, y1, x2, y2] with two different ends"},
        BadFile{"HugeNumber", R"({"walls": [[1e400, 1, 2, 2]]})",
                "bad.json: line 1, column 13: number overflow parsing '1e400'"},
        BadFile{"FarBeyondAnyArena", R"({"boxes": [[-2e300, -1, 1, 0]]})",
                "bad.json: $.boxes[0][0]: expected a number between -1e9 and 1e9"},
        BadFile{"RangeBeyondAnyArena", R"({"sensors": {"range": 2e9}})",
                "bad.json: $.sensors.range: expected a number between -1e9 and 1e9"},
        BadFile{"CircleRadius", R"({"circles": [[0, 0, 0]]})",
                "bad.json: $.circles[0]: expected [x, y, r] with r > 0"},
        BadFile{"BoxFlat", R"({"boxes": [[0, 0, 1, 0]]})",
                "bad.json: $.boxes[0]: expected [xmin, ymin, xmax, ymax] with xmin < xmax, "
                "ymin < ymax"},
        BadFile{"StartsArray", R"({"starts": []})",
                "bad.json: $.starts: expected an object of robot ids or names to [x, y, heading]"},
        BadFile{"StartShort", R"({"starts": {"Velo tar": [1, 2]}})",
                "bad.json: $.starts[\"Velo tar\"]: expected [x, y, heading] within the float "
                "range"},
        BadFile{"StartBeyondFloat", R"({"starts": {"x": [1e39, 2, 0]}})",
                "bad.json: $.starts.x: expected [x, y, heading] within the float range"},
        BadFile{"StartIdTooLarge", R"({"starts": {"2147483648": [1, 2, 0]}})",
                "bad.json: $.starts[\"2147483648\"]: expected a robot id from 0 to 2147483647"},
        BadFile{"StartIdTwice", R"({"starts": {"1": [1, 2, 0], "01": [1, 2, 0]}})",
                "bad.json: $.starts[\"1\"]: expected one start per robot id, 1 twice"},
        BadFile{"WallContact", R"({"wallContact": "bounce"})",
                "bad.json: $.wallContact: expected \"stop\" or \"eliminate\""},
        BadFile{"SensorsSeven", R"({"sensors": {"bearingsDeg": [1, 2, 3, 4, 5, 6, 7]}})",
                "bad.json: $.sensors.bearingsDeg: expected an array of 8 numbers (degrees)"},
        BadFile{"RangeZero", R"({"sensors": {"range": 0}})",
                "bad.json: $.sensors.range: expected a number > 0"},
        BadFile{"NoiseNegative", R"({"sensors": {"noise": -1}})",
                "bad.json: $.sensors.noise: expected a number >= 0"},
        BadFile{"SeedFraction", R"({"sensors": {"seed": 1.5}})",
                "bad.json: $.sensors.seed: expected a whole number from 0 to "
                "18446744073709551615"},
        BadFile{"SensorsUnknown", R"({"sensors": {"rang": 1}})",
                "bad.json: $.sensors.rang: unknown key, expected bearingsDeg, range, noise, seed "
                "or comment"},
        // nlohmann alone would keep the last of two equal keys.
        BadFile{"DuplicateKey", R"({"walls": [[0, 0, 5, 0]], "walls": []})",
                "bad.json: $.walls: duplicate key"},
        BadFile{"DuplicateStartId", R"({"starts": {"1": [1, 2, 0], "1": [3, 4, 0]}})",
                "bad.json: $.starts[\"1\"]: duplicate key"},
        BadFile{"DuplicateSensorKey", R"({"sensors": {"range": 1, "noise": 0, "range": 3}})",
                "bad.json: $.sensors.range: duplicate key"},
        BadFile{"DuplicateDeepInAComment",
                R"({"comment": [1, {"a": {}}, {"b": [0, {"x y": 1, "x y": 2}]}]})",
                "bad.json: $.comment[2].b[1][\"x y\"]: duplicate key"},
        // nlohmann alone would stop at a NUL byte and ignore what follows.
        BadFile{"NulAfterTheValue", std::string("{}\0{\"walls\": 1}", 15),
                "bad.json: line 1, column 3: a NUL byte, which JSON does not allow"},
        BadFile{"NulInside", std::string("{\n\"walls\"\0: []}", 14),
                "bad.json: line 2, column 8: a NUL byte, which JSON does not allow"},
        BadFile{"TextAfterTheValue", "{}\n\n]",
                "bad.json: line 3, column 1: syntax error while parsing value - unexpected ']'; "
                "expected end of input"},
        BadFile{"NestedTooDeep", "{\"comment\": " + std::string(100, '['),
                "bad.json: $.comment" + repeated("[0]", 99) +
                    ": expected at most 100 levels of nested arrays and objects"}),
    [](const auto& info) { return info.param.name; });

} // namespace
