// POSIX: arguments and paths are bytes, shown as they are; errors are errno values.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ios>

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

std::error_code read_file(const fs::path& path, std::string& contents) {
    contents.clear();
    return read_regular_file(path, [&](std::string_view block) {
        contents += block;
        return true;
    });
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

void use_binary_standard_streams() {}

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(int(handle_));
}

std::error_code InputFile::open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    handle_ = fd;
    return {};
}

InputFile::int_type InputFile::underflow() {
    const ssize_t count = read_some(int(handle_), buffer_.data(), buffer_.size());
    if (count < 0) throw std::ios_base::failure("read", last_error());
    setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
    return count == 0 ? traits_type::eof() : traits_type::to_int_type(buffer_[0]);
}

}  // namespace morva::platform
