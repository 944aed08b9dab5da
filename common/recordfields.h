#pragma once
// The two robot records as tables, one row per field in written order: the
// stream record ("getState" replies and the viewer stream) and the
// position-file record (the recording). Writers and readers name fields by
// the enumerators below; the page's decoder and the Python package are
// compared with these tables by tests/common/test_record_tables.py.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "protocol.h"

namespace arena {

// How the writer writes a field: a whole number, or a 32-bit float.
enum class FieldKind { whole, real };

struct RecordField {
    std::string_view name;
    FieldKind kind;
};

// The eight sensors stand in a table's rows as one row of this name, of whole
// numbers; the table has them as "sensor1" to "sensor8".
inline constexpr std::string_view sensorsRow = "sensors";
inline constexpr std::string_view sensorNames[8] = {"sensor1", "sensor2", "sensor3", "sensor4",
                                                    "sensor5", "sensor6", "sensor7", "sensor8"};

// A table of n fields from its rows, the sensors' row made eight fields.
template <size_t n>
constexpr std::array<RecordField, n> fieldTable(std::initializer_list<RecordField> rows) {
    std::array<RecordField, n> fields{};
    size_t at = 0;
    for (const RecordField& row : rows) {
        if (row.name != sensorsRow) {
            fields[at++] = row;
            continue;
        }
        for (std::string_view name : sensorNames)
            fields[at++] = {name, FieldKind::whole};
    }
    return fields;
}

// clang-format off

// Indices of the stream record: 25 fields, each followed by ";", then "$".
// Colour components 0 to 255 as set; place in length units; heading in
// radians, never wrapped; wheel speeds in units per second; powers -127 to
// 127; encoder counts truncated to whole numbers; led and startButton 0 or 1.
namespace streamField {
enum : int {
    id, red, green, blue, x, y, heading, leftSpeed, rightSpeed, leftPower, rightPower,
    leftEncoder, rightEncoder, leftServo, rightServo, sensor1, led = sensor1 + 8, startButton,
    count
};
} // namespace streamField

inline constexpr auto streamFields = fieldTable<protocol::streamFieldCount>({
    {"id", FieldKind::whole}, {"red", FieldKind::whole}, {"green", FieldKind::whole},
    {"blue", FieldKind::whole},
    {"x", FieldKind::real}, {"y", FieldKind::real}, {"heading", FieldKind::real},
    {"leftSpeed", FieldKind::real}, {"rightSpeed", FieldKind::real},
    {"leftPower", FieldKind::whole}, {"rightPower", FieldKind::whole},
    {"leftEncoder", FieldKind::whole}, {"rightEncoder", FieldKind::whole},
    {"leftServo", FieldKind::whole}, {"rightServo", FieldKind::whole},
    {sensorsRow, FieldKind::whole},
    {"led", FieldKind::whole}, {"startButton", FieldKind::whole},
});

// Indices of the position-file record: 25 numbers separated by white space,
// one record a line. redShade and greenShade are 192 minus the colour
// component (blue is not kept); tick is the server's tick number; encoders
// keep their fraction here.
namespace positionField {
enum : int {
    frame, id, x, y, heading, redShade, greenShade, leftSpeed, rightSpeed, leftPower, rightPower,
    leftEncoder, rightEncoder, led, tick, leftServo, rightServo, sensor1,
    count = sensor1 + 8
};
} // namespace positionField

inline constexpr auto positionFields = fieldTable<protocol::positionFieldCount>({
    {"frame", FieldKind::whole}, {"id", FieldKind::whole},
    {"x", FieldKind::real}, {"y", FieldKind::real}, {"heading", FieldKind::real},
    {"redShade", FieldKind::whole}, {"greenShade", FieldKind::whole},
    {"leftSpeed", FieldKind::real}, {"rightSpeed", FieldKind::real},
    {"leftPower", FieldKind::whole}, {"rightPower", FieldKind::whole},
    {"leftEncoder", FieldKind::real}, {"rightEncoder", FieldKind::real},
    {"led", FieldKind::whole}, {"tick", FieldKind::whole},
    {"leftServo", FieldKind::whole}, {"rightServo", FieldKind::whole},
    {sensorsRow, FieldKind::whole},
});

// clang-format on

static_assert(streamField::count == protocol::streamFieldCount);
static_assert(positionField::count == protocol::positionFieldCount);

// The index of the field called `name`, or -1.
template <size_t n>
constexpr int fieldIndex(const std::array<RecordField, n>& fields, std::string_view name) {
    for (size_t i = 0; i < n; ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

// The enumerators and the names of the tables agree.
static_assert(fieldIndex(streamFields, "heading") == streamField::heading &&
              fieldIndex(streamFields, "sensor1") == streamField::sensor1 &&
              fieldIndex(streamFields, "led") == streamField::led &&
              fieldIndex(streamFields, "startButton") == streamField::startButton);
static_assert(fieldIndex(streamFields, "rightServo") == streamField::rightServo &&
              streamFields.back().name == "startButton");
static_assert(fieldIndex(positionFields, "rightServo") == positionField::rightServo &&
              positionFields.back().name == "sensor8");
static_assert(fieldIndex(positionFields, "redShade") == positionField::redShade &&
              fieldIndex(positionFields, "led") == positionField::led &&
              fieldIndex(positionFields, "tick") == positionField::tick &&
              fieldIndex(positionFields, "sensor1") == positionField::sensor1);

} // namespace arena
