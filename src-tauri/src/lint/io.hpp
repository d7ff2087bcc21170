// Where the lint's input comes from and its output goes: the platform's files and standard streams in the
// program, text in memory in the tests.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

#include "platform/platform.hpp"

namespace morva::lint {

class Source {
public:
    virtual ~Source() = default;
    // Up to `size` bytes; `count` is 0 at the end. Fewer bytes than asked mean that no more were at hand.
    virtual std::error_code read(char* data, std::size_t size, std::size_t& count) = 0;
};

class Sink {
public:
    virtual ~Sink() = default;
    // All the bytes, whole lines, in as few system calls as the system allows.
    virtual std::error_code write(std::string_view bytes) = 0;
};

// A named file or standard input.
class InputSource : public Source {
public:
    platform::Input input;
    std::error_code read(char* data, std::size_t size, std::size_t& count) override {
        return input.read(data, size, count);
    }
};

// Standard output or standard error: platform::write_standard_output or write_standard_error.
class StandardSink : public Sink {
public:
    using Write = std::error_code (*)(std::string_view);
    explicit StandardSink(Write write) : write_(write) {}
    std::error_code write(std::string_view bytes) override { return write_(bytes); }

private:
    Write write_;
};

// A file that the report goes to instead of standard output.
class FileSink : public Sink {
public:
    platform::Output file;
    std::error_code write(std::string_view bytes) override { return file.write(bytes); }
};

}  // namespace morva::lint
