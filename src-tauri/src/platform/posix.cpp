// POSIX: arguments and paths are bytes, shown as they are; errors are errno values.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/between_writes.hpp"
#include "platform/platform.hpp"

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

// An open descriptor, closed when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now; a failed close can mean lost written data.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code() : last_error();
    }

private:
    int fd_ = -1;
};

// Reads up to `size` bytes; -1 with errno set on failure.
ssize_t read_some(int fd, char* data, std::size_t size) {
    ssize_t count;
    do count = ::read(fd, data, size);
    while (count < 0 && errno == EINTR);
    return count;
}

// A descriptor left non-blocking by whoever started the program: waits until it is ready, as a blocking one would.
void wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

void end_by(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // within the handler, delivered as it returns
}

void on_kill(int signal) {
    const int interrupted_errno = errno;
    between_writes::pending_kill = signal;
    if (between_writes::claim_end()) end_by(signal);
    errno = interrupted_errno;
}

// After interrupt_reads(): the signal of the first interrupt or termination request, and the pipe whose read
// end becomes ready then, to wake a read that waits for input.
std::atomic<int> requested_interrupt{0};
int wake_reads[2] = {-1, -1};

void on_interrupt(int signal) {
    int none = 0;
    if (!requested_interrupt.compare_exchange_strong(none, signal)) return on_kill(signal);
    const int interrupted_errno = errno;
    const char byte = 0;
    while (::write(wake_reads[1], &byte, 1) < 0 && errno == EINTR) {
    }
    errno = interrupted_errno;
}

// Waits until the descriptor has input, its end or a fault at hand; false once an interrupt is asked for. A flag
// alone could not wake a read that blocks: the signal may come just before it starts.
bool wait_for_input(int fd) {
    pollfd ready[] = {{fd, POLLIN, 0}, {wake_reads[0], POLLIN, 0}};
    for (;;) {
        if (requested_interrupt.load() != 0) return false;
        const int count = ::poll(ready, wake_reads[0] < 0 ? 1 : 2, -1);
        if (count > 0 && ready[0].revents != 0) return true;
        if (count < 0 && errno != EINTR) return true;  // the read reports the fault
    }
}

void handle_kills(void (*handler)(int)) {
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

bool make_wake_pipe() {
    if (::pipe(wake_reads) != 0) return false;
    for (const int fd : wake_reads) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // a full pipe has woken the reads already
    }
    return true;
}

std::error_code write_all(int fd, std::string_view bytes) {
    if (!between_writes::begin()) return std::make_error_code(std::errc::interrupted);
    std::error_code error;
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EAGAIN) {
            wait_until_ready(fd, POLLOUT);
        } else if (count < 0 && errno != EINTR) {
            error = last_error();
            break;
        } else if (count > 0) {
            bytes.remove_prefix(std::size_t(count));
        }
    }
    if (const int kill = between_writes::end()) end_by(kill);
    return error;
}

// Opens without blocking, so that a pipe's missing other end cannot hold the open, then keeps the descriptor
// only for a regular file (with blocking reads and writes again). Anything else fails with EINVAL, as
// ftruncate() fails on it.
std::error_code open_regular_file(const fs::path& path, int flags, Descriptor& file) {
    file.reset(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) return last_error();
    if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    const int status_flags = ::fcntl(file.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(file.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) return last_error();
    return {};
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

fs::path path_from_utf8(std::string_view text) { return fs::path(text); }

std::string path_to_utf8(const fs::path& path) { return path.native(); }

std::error_code read_regular_file(const fs::path& path, const std::function<bool(std::string_view)>& take) {
    Descriptor file;
    if (const auto error = open_regular_file(path, O_RDONLY, file)) return error;
    char block[1 << 16];
    for (;;) {
        const ssize_t count = read_some(file.get(), block, sizeof block);
        if (count < 0) return last_error();
        if (count == 0 || !take({block, std::size_t(count)})) return {};
    }
}

std::error_code write_file(const fs::path& path, std::string_view contents) {
    Descriptor file;
    if (const auto error = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, file)) return error;
    while (!contents.empty()) {
        const ssize_t count = ::write(file.get(), contents.data(), contents.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return last_error();
        contents.remove_prefix(std::size_t(count));
    }
    return file.close();
}

std::error_code create_directories(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    return error;
}

Output::~Output() {
    if (handle_ >= 0) ::close(int(handle_));
}

std::error_code Output::open(const fs::path& path) {
    Descriptor file;
    if (const auto error = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, file)) return error;
    handle_ = file.release();
    return {};
}

std::error_code Output::write(std::string_view bytes) { return write_all(int(handle_), bytes); }

std::error_code Output::close() {
    const int fd = int(std::exchange(handle_, -1));
    return ::close(fd) == 0 ? std::error_code() : last_error();
}

Input::~Input() {
    if (owned_) ::close(int(handle_));
}

std::error_code Input::open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    handle_ = fd;
    owned_ = true;
    return {};
}

void Input::open_standard_input() { handle_ = STDIN_FILENO; }

std::error_code Input::read(char* data, std::size_t size, std::size_t& count) {
    count = 0;
    ssize_t got;
    do {
        if (!wait_for_input(int(handle_))) return std::make_error_code(std::errc::interrupted);
        got = read_some(int(handle_), data, size);
    } while (got < 0 && errno == EAGAIN);  // left non-blocking by whoever started the program
    if (got < 0) return last_error();
    count = std::size_t(got);
    return {};
}

namespace {

// The bytes that the file-size limit (RLIMIT_FSIZE) leaves to a file open on `fd`; nothing when no limit applies:
// none is set, or `fd` is not a regular file.
std::optional<std::uint64_t> room_below_size_limit(int fd) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const int flags = fcntl(fd, F_GETFL);
    const off_t at = flags >= 0 && (flags & O_APPEND) ? status.st_size : lseek(fd, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    return std::uint64_t(at) >= limit.rlim_cur ? 0 : std::uint64_t(limit.rlim_cur) - std::uint64_t(at);
}

}  // namespace

std::error_code write_standard_output(std::string_view bytes) {
    const auto room = room_below_size_limit(STDOUT_FILENO);
    if (!room || bytes.size() <= *room) return write_all(STDOUT_FILENO, bytes);
    const std::size_t last_line_end = bytes.substr(0, std::size_t(*room)).rfind('\n');
    if (last_line_end != bytes.npos) {
        if (const auto error = write_all(STDOUT_FILENO, bytes.substr(0, last_line_end + 1))) return error;
    }
    return std::make_error_code(std::errc::file_too_large);
}

std::error_code write_standard_error(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

void fail_writes_past_the_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

void end_only_between_writes() { handle_kills(on_kill); }

void interrupt_reads() { handle_kills(make_wake_pipe() ? on_interrupt : on_kill); }

void end_if_interrupted() {
    const int signal = requested_interrupt.load();
    if (signal == 0) return;
    on_kill(signal);
    for (;;) ::pause();  // a write under way on another thread ends the program as it ends
}

void* take_pages(std::size_t bytes) {
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void release_pages(void* pages, std::size_t bytes) { ::munmap(pages, bytes); }

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool standard_output_shows_color() {
    const auto term = environment_variable("TERM");
    return ::isatty(STDOUT_FILENO) && term != "dumb";
}

}  // namespace morva::platform
