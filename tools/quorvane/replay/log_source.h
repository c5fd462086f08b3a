// tools/quorvane/replay/log_source.h -- the bytes of one access log, a file or standard input, inflated
// when its content is gzip, and cut into blocks of whole lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::cli {

// The longest line read; a longer one is skipped whole and reported as too long.
constexpr std::size_t kLongestLogLine = 1u << 19;

class LogSource {
public:
    LogSource();
    ~LogSource();
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

    // Opens `path`, or standard input for "-", and looks at its first bytes: the gzip magic
    // number means inflating. Returns false with `error` set to the reason.
    bool open(const std::string& path, std::string& error);

    // Up to `room` bytes of the content into `into`; `got` is 0 at the end. Returns false with
    // `error` set when the file or its gzip stream cannot be read, saying at which byte of the
    // file; the bytes inflated before that are handed on first.
    bool read(char* into, std::size_t room, std::size_t& got, std::string& error);

    bool gzip() const noexcept;
    // Bytes of the file itself taken so far, and its size when it is a regular file (else 0):
    // for the progress line.
    std::uint64_t fileBytesRead() const noexcept;
    std::uint64_t fileSize() const noexcept;
    // What was skipped without being an error (bytes after the gzip data); empty if nothing.
    const std::string& note() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A block of whole lines of a log, writable in place: parsers undo escapes inside it. The
// log's last line may lack its line end.
struct LogChunk {
    static constexpr std::size_t kCapacity = 2 * kLongestLogLine;
    std::unique_ptr<char[]> data{new char[kCapacity]};
    std::size_t size = 0;
    bool tooLong = false;  // the block stands for one line longer than kCapacity, skipped
};

// A LogSource cut into LogChunks at line ends; a line that does not fit is skipped to its
// end. One carry buffer: no allocation per chunk.
class LogChunks {
public:
    explicit LogChunks(LogSource& source);
    // Fills `chunk`; false at the end or on a read error (then error() says why). The whole
    // lines read before an error come first, in a chunk of their own.
    bool next(LogChunk& chunk);
    const std::string& error() const noexcept { return error_; }

private:
    LogSource& source_;
    std::unique_ptr<char[]> carry_;
    std::size_t carrySize_ = 0;
    bool ended_ = false;
    std::string error_;
};

// The line that starts at `from` in a chunk of `end`: its bytes without "\n" or "\r\n", and
// where the next one starts.
inline std::size_t lineEnd(const char* from, const char* end, const char*& next) noexcept {
    const auto* newline =
        static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    next = newline != nullptr ? newline + 1 : end;
    std::size_t size = static_cast<std::size_t>((newline != nullptr ? newline : end) - from);
    if (size > 0 && from[size - 1] == '\r') --size;
    return size;
}

}  // namespace quorvane::cli
