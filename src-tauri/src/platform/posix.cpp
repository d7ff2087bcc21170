// POSIX: arguments and paths are bytes, shown as they are; errors are errno values.
#include <fcntl.h>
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
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now; a failed close can mean lost written data.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code() : last_error();
    }

private:
    int fd_;
};

// Reads up to `size` bytes; -1 with errno set on failure.
ssize_t read_some(int fd, char* data, std::size_t size) {
    ssize_t count;
    do count = ::read(fd, data, size);
    while (count < 0 && errno == EINTR);
    return count;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

fs::path path_from_utf8(std::string_view text) { return fs::path(text); }

std::string path_to_utf8(const fs::path& path) { return path.native(); }

std::error_code read_file(const fs::path& path, std::string& contents) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return last_error();
    contents.clear();
    char chunk[1 << 16];
    for (;;) {
        const ssize_t count = read_some(file.get(), chunk, sizeof chunk);
        if (count < 0) return last_error();
        if (count == 0) return {};
        contents.append(chunk, std::size_t(count));
    }
}

std::error_code write_file(const fs::path& path, std::string_view contents) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return last_error();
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
