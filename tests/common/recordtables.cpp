// Prints the record tables and the protocol constants of common/ as JSON, for
// the tests that compare the page's and the Python package's copies with them.

#include <cstdio>

#include "protocol.h"
#include "recordfields.h"

namespace {

template <size_t n>
void printTable(const char* name, const std::array<arena::RecordField, n>& fields) {
    std::printf("  \"%s\": [", name);
    for (size_t i = 0; i < n; ++i)
        std::printf("%s\n    {\"name\": \"%.*s\", \"kind\": \"%s\"}", i ? "," : "",
                    static_cast<int>(fields[i].name.size()), fields[i].name.data(),
                    fields[i].kind == arena::FieldKind::whole ? "whole" : "real");
    std::printf("\n  ],\n");
}

} // namespace

int main() {
    namespace protocol = arena::protocol;
    std::printf("{\n");
    printTable("stream", arena::streamFields);
    printTable("position", arena::positionFields);
    std::printf("  \"streamFieldCount\": %d,\n  \"positionFieldCount\": %d,\n",
                protocol::streamFieldCount, protocol::positionFieldCount);
    std::printf("  \"parkingSpot\": %.9g,\n  \"maxStepTicks\": %d\n}\n",
                static_cast<double>(protocol::parkingSpot), protocol::maxStepTicks);
    return 0;
}
