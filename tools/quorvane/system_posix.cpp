// tools/quorvane/system_posix.cpp -- files and terminals through POSIX.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "tools/quorvane/system.h"

namespace quorvane::cli {
namespace {

// Returns strerror's text for an errno value, so errors read like the system's own messages, such
// as "Is a directory".
std::string reason(int error) { return std::strerror(error); }

// Closes the descriptor on every path out.
struct Descriptor {
    // -1 means no descriptor is held. The destructor closes only non-negative values, so a failed
    // open is not closed. replaceFile sets -1 after closing by hand, so that descriptor is not
    // closed a second time.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops because write may take fewer bytes than asked. A write interrupted by a signal is retried.
// Any other error, or a write of zero bytes, returns false and leaves errno as write set it.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool readFileBytes(const std::string& path, std::string& bytes, std::string& error) {
    // O_CLOEXEC keeps the descriptor out of any program this process executes.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = reason(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        error = reason(errno);
        return false;
    }
    // Opening a directory read-only succeeds, so this check reports "Is a directory" rather than
    // letting a later read fail.
    if (S_ISDIR(status.st_mode)) {
        error = reason(EISDIR);
        return false;
    }
    bytes.clear();
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = reason(errno);
            return false;
        }
        if (got == 0) return true;
        // The size is checked before appending, so bytes never grows past kLargestFile. A file of
        // exactly kLargestFile bytes is still accepted.
        if (bytes.size() + static_cast<std::size_t>(got) > kLargestFile) {
            error =
                "larger than " + std::to_string(kLargestFile >> 20) + " MiB, too large for a settings file";
            return false;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Compares device and inode, so two paths through different links match. If either stat fails,
    // for example on a missing path, the result is false.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool replaceFile(const std::string& path, std::string_view bytes, std::string& error) {
    mode_t mode = 0;
    struct stat existing {};
    // An existing file keeps its permission bits, including setuid, setgid and sticky. A new file
    // gets 0666 less the umask. The umask can only be read by setting it, so it is set to 0 and
    // restored at once.
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name beside `path`, so the rename stays on one
    // filesystem. The file is created with restricted bits, so fchmod then applies the chosen
    // mode.
    Descriptor file{::mkstemp(temporary.data())};
    if (file.fd < 0) {
        error = reason(errno);
        return false;
    }
    const bool written = ::fchmod(file.fd, mode) == 0 && writeAll(file.fd, bytes) && ::fsync(file.fd) == 0;
    // errno is saved before close can overwrite it, so the reason reported is that of the first
    // step that failed.
    const int writeError = errno;
    const bool closed = ::close(file.fd) == 0;
    file.fd = -1;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // When both writing and closing succeeded, the failure was rename's, and errno is still
        // rename's.
        error = reason(written && closed ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::size_t usableCores() {
    // The affinity, not the machine's count: `taskset` and container limits narrow it.
    cpu_set_t set;
    // A zero CPU_COUNT is raised to 1. If the affinity cannot be read, hardware_concurrency is
    // used instead, and its possible 0 is also raised to 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

bool showsColour(std::FILE* stream) {
    const char* noColour = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset.
    return ::isatty(::fileno(stream)) == 1 && (noColour == nullptr || *noColour == '\0');
}

std::int64_t unixTimeNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace quorvane::cli
