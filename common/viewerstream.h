#pragma once
// The viewer stream as both viewers read it: records of 25 fields, each
// followed by ";", the record closed by "$". Pure text handling.

#include <array>
#include <string_view>

#include "protocol.h"

namespace arena {

// The 25 fields of one record in stream order (recordfields.h names them),
// rounded to 32-bit floats.
using StreamRecord = std::array<float, protocol::streamFieldCount>;

// Stores each ";"-terminated field of a record text into the next element of
// values, from the first, read by stringToDouble's rules and rounded to float;
// an empty field stores 0, characters after the last ";" are dropped, fields
// after the 25th are ignored, and elements without a field keep their value.
// strtod rounds in the calling thread's locale: callers that change it read
// under the "C" number rules.
void parseViewerFields(std::string_view recordText, StreamRecord& values);

// Whether a record starts a new snapshot of a snapshot already begun: ids
// ascend within a snapshot, so an id not greater than the previous one (NaN
// included) starts one, and so does a record begun after a pause in the stream.
template <class Id> bool startsNewSnapshot(Id id, Id previousId, bool afterPause) {
    return afterPause || !(id > previousId);
}

} // namespace arena
