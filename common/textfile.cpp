#include "textfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace arena {

namespace {
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string sizeText(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string kindError(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::directory: return "is a directory";
    case file_type::fifo: return "is a FIFO, not a regular file";
    case file_type::character:
    case file_type::block: return "is a device, not a regular file";
    case file_type::socket: return "is a socket, not a regular file";
    default: return "is not a regular file";
    }
}
} // namespace

TextFile readTextFile(const std::string& path, std::size_t maxBytes) {
    TextFile out;
    std::error_code code;
    std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        out.error = code.message();
        return out;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        out.error = kindError(status.type());
        return out;
    }
    // A size over the cap is refused before any byte is read.
    std::uintmax_t size = std::filesystem::file_size(path, code);
    if (!code && size > maxBytes) {
        out.error = "is larger than " + sizeText(maxBytes);
        return out;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        out.error = std::generic_category().message(errno);
        return out;
    }
    // Read in pieces up to one byte past the cap, so that neither a file that
    // grows while it is read nor a size the system misreports (files in /proc
    // say 0) can make the reader take more than the cap.
    if (!code) out.text.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        std::size_t room = maxBytes + 1 - out.text.size();
        std::size_t want = room < sizeof buffer ? room : sizeof buffer;
        std::size_t got = std::fread(buffer, 1, want, file.get());
        out.text.append(buffer, got);
        if (out.text.size() > maxBytes) {
            out.text.clear();
            out.error = "is larger than " + sizeText(maxBytes);
            return out;
        }
        if (got < want) break;
    }
    if (std::ferror(file.get())) {
        int reason = errno;
        out.text.clear();
        out.error = reason ? std::generic_category().message(reason) : "read error";
        return out;
    }
    if (out.text.find('\0') != std::string::npos) {
        out.text.clear();
        out.error = "is not a text file (it holds a NUL byte)";
    }
    return out;
}

} // namespace arena
