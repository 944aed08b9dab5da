/*
 * Splits a viewer record at its semicolons and fills the caller's array with floats in order.
 */
#include "viewerstream.h"

#include <string>

#include "numbertext.h"

namespace arena {

void parseViewerFields(std::string_view recordText, StreamRecord& values) {
    size_t next = 0;
    size_t fieldStart = 0;
    for (size_t at = recordText.find(';'); at != std::string_view::npos && next < values.size();
         at = recordText.find(';', fieldStart)) {
        values[next++] = narrowToFloat(
            stringToDouble(std::string(recordText.substr(fieldStart, at - fieldStart))));
        // In "5;;7;" the fields start at 0, 2 and 3.
        fieldStart = at + 1;
    }
}

} // namespace arena
