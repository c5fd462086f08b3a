// tools/quorvane/replay/log_source_posix.cpp -- LogSource through POSIX reads and zlib, and LogChunks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "tools/quorvane/replay/log_source.h"

namespace quorvane::cli {
namespace {

constexpr std::size_t kFileBlock = 1u << 18;

}  // namespace

struct LogSource::State {
    int fd = -1;
    bool ownsFd = false;
    bool gzip = false;
    bool streamEnded = false;  // the last gzip member ended; more input may start another
    bool fileEnded = false;
    std::uint64_t fileBytes = 0;
    std::uint64_t fileSize = 0;
    std::unique_ptr<unsigned char[]> block{new unsigned char[kFileBlock]};
    std::size_t blockBegin = 0, blockEnd = 0;  // bytes of `block` not yet handed on
    z_stream zlib{};
    bool zlibReady = false;
    std::string pendingError;  // held back while the bytes inflated before it are handed on
    std::string note;

    // Where the next byte not yet handed on stands in the file.
    std::uint64_t offset() const noexcept { return fileBytes - (blockEnd - blockBegin); }

    ~State() {
        if (zlibReady) inflateEnd(&zlib);
        if (ownsFd && fd >= 0) ::close(fd);
    }

    // Reads the next block of the file, or with `append` adds to the one held.
    bool readFile(std::string& error, bool append = false) {
        if (!append) blockBegin = blockEnd = 0;
        for (;;) {
            const ssize_t got = ::read(fd, block.get() + blockEnd, kFileBlock - blockEnd);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = std::strerror(errno);
                return false;
            }
            blockEnd += static_cast<std::size_t>(got);
            fileBytes += static_cast<std::size_t>(got);
            if (got == 0) fileEnded = true;
            return true;
        }
    }

    // Holds at least `count` bytes not yet handed on, unless the file ends first.
    bool hold(std::size_t count, std::string& error) {
        while (blockEnd - blockBegin < count && !fileEnded) {
            std::memmove(block.get(), block.get() + blockBegin, blockEnd - blockBegin);
            blockEnd -= blockBegin;
            blockBegin = 0;
            if (!readFile(error, true)) return false;
        }
        return true;
    }
};

LogSource::LogSource() : state_(new State) {}
LogSource::~LogSource() = default;

bool LogSource::open(const std::string& path, std::string& error) {
    State& s = *state_;
    if (path == "-") {
        s.fd = 0;
    } else {
        s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (s.fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        s.ownsFd = true;
    }
    struct stat status {};
    if (::fstat(s.fd, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    if (S_ISREG(status.st_mode)) s.fileSize = static_cast<std::uint64_t>(status.st_size);
    // The first bytes decide, so that a pipe is recognised as well as a file.
    do {
        if (!s.readFile(error, true)) return false;
    } while (s.blockEnd < 2 && !s.fileEnded);
    s.gzip = s.blockEnd >= 2 && s.block[0] == 0x1F && s.block[1] == 0x8B;
    if (s.gzip) {
        if (inflateInit2(&s.zlib, 16 + MAX_WBITS) != Z_OK) {
            error = "cannot start inflating";
            return false;
        }
        s.zlibReady = true;
    }
    return true;
}

bool LogSource::read(char* into, std::size_t room, std::size_t& got, std::string& error) {
    State& s = *state_;
    got = 0;
    if (!s.gzip) {
        if (s.blockBegin < s.blockEnd) {
            got = std::min(room, s.blockEnd - s.blockBegin);
            std::memcpy(into, s.block.get() + s.blockBegin, got);
            s.blockBegin += got;
            return true;
        }
        for (;;) {
            const ssize_t n = ::read(s.fd, into, room);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                return false;
            }
            got = static_cast<std::size_t>(n);
            s.fileBytes += got;
            return true;
        }
    }
    if (!s.pendingError.empty()) {
        error = s.pendingError;
        return false;
    }
    while (got == 0) {
        if (s.blockBegin == s.blockEnd) {
            if (s.fileEnded) break;
            if (!s.readFile(error)) return false;
            if (s.fileEnded) break;
        }
        if (s.streamEnded) {
            // Concatenated members are one stream, as for gzip -d; other bytes after the end
            // (padding, or a file appended to) are ignored with a note, as gzip -d does.
            if (!s.hold(2, error)) return false;
            if (s.blockEnd - s.blockBegin < 2 || s.block[s.blockBegin] != 0x1F ||
                s.block[s.blockBegin + 1] != 0x8B) {
                s.note = "ignored what follows the gzip data from byte " + std::to_string(s.offset()) +
                         " on: not a gzip member";
                s.blockBegin = s.blockEnd;
                s.fileEnded = true;
                break;
            }
            inflateReset(&s.zlib);
            s.streamEnded = false;
        }
        s.zlib.next_in = s.block.get() + s.blockBegin;
        s.zlib.avail_in = static_cast<uInt>(s.blockEnd - s.blockBegin);
        s.zlib.next_out = reinterpret_cast<unsigned char*>(into);
        s.zlib.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
        const int status = inflate(&s.zlib, Z_NO_FLUSH);
        s.blockBegin = s.blockEnd - s.zlib.avail_in;
        got = static_cast<std::size_t>(reinterpret_cast<char*>(s.zlib.next_out) - into);
        if (status == Z_STREAM_END) {
            s.streamEnded = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            // What was inflated before the fault is the log's as much as any other line.
            s.pendingError = "broken gzip data at byte " + std::to_string(s.offset()) +
                             (s.zlib.msg != nullptr ? ": " + std::string(s.zlib.msg) : "");
            if (got > 0) return true;
            error = s.pendingError;
            return false;
        }
    }
    if (got == 0 && !s.streamEnded && s.fileEnded) {
        s.pendingError = "the gzip data ends early, at byte " + std::to_string(s.fileBytes);
        error = s.pendingError;
        return false;
    }
    return true;
}

bool LogSource::gzip() const noexcept { return state_->gzip; }
std::uint64_t LogSource::fileBytesRead() const noexcept { return state_->fileBytes; }
std::uint64_t LogSource::fileSize() const noexcept { return state_->fileSize; }
const std::string& LogSource::note() const noexcept { return state_->note; }

LogChunks::LogChunks(LogSource& source) : source_(source), carry_(new char[LogChunk::kCapacity]) {}

bool LogChunks::next(LogChunk& chunk) {
    std::memcpy(chunk.data.get(), carry_.get(), carrySize_);
    chunk.size = carrySize_;
    chunk.tooLong = false;
    carrySize_ = 0;
    while (!ended_ && chunk.size < LogChunk::kCapacity) {
        std::size_t got = 0;
        if (!source_.read(chunk.data.get() + chunk.size, LogChunk::kCapacity - chunk.size, got, error_)) {
            // The whole lines before the fault still count; the cut one after them is lost.
            ended_ = true;
            const auto* last = static_cast<const char*>(memrchr(chunk.data.get(), '\n', chunk.size));
            chunk.size = last != nullptr ? static_cast<std::size_t>(last + 1 - chunk.data.get()) : 0;
            return chunk.size > 0;
        }
        if (got == 0) ended_ = true;
        chunk.size += got;
    }
    if (ended_) return chunk.size > 0;
    const auto* last = static_cast<const char*>(memrchr(chunk.data.get(), '\n', chunk.size));
    if (last == nullptr) {
        // No line end in a full chunk: skip the line to its end, reading into the chunk.
        chunk.tooLong = true;
        for (;;) {
            std::size_t got = 0;
            if (!source_.read(chunk.data.get(), LogChunk::kCapacity, got, error_)) {
                ended_ = true;  // every later call finds the end, not the fault again
                return false;
            }
            if (got == 0) {
                ended_ = true;
                break;
            }
            const auto* newline = static_cast<const char*>(std::memchr(chunk.data.get(), '\n', got));
            if (newline != nullptr) {
                carrySize_ = got - static_cast<std::size_t>(newline + 1 - chunk.data.get());
                std::memcpy(carry_.get(), newline + 1, carrySize_);
                break;
            }
        }
        chunk.size = 0;
        return true;
    }
    const std::size_t whole = static_cast<std::size_t>(last + 1 - chunk.data.get());
    carrySize_ = chunk.size - whole;
    std::memcpy(carry_.get(), last + 1, carrySize_);
    chunk.size = whole;
    return true;
}

}  // namespace quorvane::cli
