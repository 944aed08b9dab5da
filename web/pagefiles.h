#pragma once
// The page's files, compiled into the program from web/page/.

#include <string_view>

namespace arena::web {

struct PageFile {
    std::string_view path;        // as requested, "/index.html"
    std::string_view contentType; // sent as Content-Type
    std::string_view body;
};

// The file served for a request target ("/" is "/index.html"), or nullptr.
const PageFile* findPageFile(std::string_view target);

} // namespace arena::web
