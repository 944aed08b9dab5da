#pragma once

#include <cstddef>
#include <string>

namespace arena {

// What readTextFile gives: the file's bytes, or one reason why it was refused.
struct TextFile {
    std::string text;
    std::string error; // empty when the file was read, e.g. "is a directory"
    bool ok() const { return error.empty(); }
};

// Reads a whole regular file of at most `maxBytes` bytes. A directory, a
// device or a FIFO is refused without being opened (so a FIFO with no writer
// cannot block the reader), and so are a file larger than the cap (after
// reading at most maxBytes + 1 bytes), a read error and a file holding a NUL
// byte, which no text format of this system has. The reason is a short
// phrase to put after the file's name: "/tmp: is a directory".
TextFile readTextFile(const std::string& path, std::size_t maxBytes);

// The largest world file read (64 MiB) and the largest recording (the text of
// 2,000,000 position-file records of 25 numbers at 16 bytes each).
inline constexpr std::size_t maxWorldFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t maxRecordingBytes = std::size_t{2000000} * 25 * 16;

} // namespace arena
