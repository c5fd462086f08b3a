// tools/quorvane/log_source.h -- the bytes of one access log, a file or standard input, inflated
// when its content is gzip, and cut into lines in one fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::cli {

// The longest line read; a longer one is skipped whole and reported as too long.
constexpr std::size_t kLongestLogLine = 1u << 20;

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
    // `error` set when the file or its gzip stream cannot be read.
    bool read(char* into, std::size_t room, std::size_t& got, std::string& error);

    bool gzip() const noexcept;
    // Bytes of the file itself taken so far, and its size when it is a regular file (else 0):
    // for the progress line.
    std::uint64_t fileBytesRead() const noexcept;
    std::uint64_t fileSize() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One line of a log, writable in place: parsers undo escapes inside it.
struct LogLine {
    char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t number = 0;  // from 1
    bool tooLong = false;      // longer than kLongestLogLine: skipped, `size` is 0
};

// Lines of a LogSource without their line end ("\n" or "\r\n"); a last line without one is a
// line too. One buffer for the whole file: no allocation per line.
class LogLines {
public:
    explicit LogLines(LogSource& source);
    // The next line, false at the end or on a read error (then error() says why).
    bool next(LogLine& line);
    const std::string& error() const noexcept { return error_; }

private:
    bool fill();

    LogSource& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t number_ = 0;
    bool ended_ = false;
    std::string error_;
};

}  // namespace quorvane::cli
