// The operating system's operations that the programs use, one implementation per platform (posix.cpp,
// windows.cpp; CMake picks one). Text is UTF-8 throughout; an error_code's message() is the system's own
// description of the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morva::platform {

// The program's arguments, its own name first. On Windows they are read from the wide command line and an
// argument that is not valid UTF-16 (a lone surrogate) keeps that surrogate's three-byte form, which no UTF-8
// check accepts, so that callers refuse it as they refuse invalid bytes elsewhere.
std::vector<std::string> arguments(int argc, char** argv);

// A path from its text, and its text as the platform displays it; text that path_to_utf8 gave comes back
// as the same path.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The file's name as a URI reference (RFC 3986), as tools that are given a file's place read it: an absolute
// path as a file URI, a relative one as a relative reference, the platform's separators written as '/', and every
// byte but the unreserved characters and '/' percent-encoded (but ':' in a file URI, as a drive letter has it).
std::string file_uri_reference(std::string_view name);

// The regular-file operations below refuse a name that is not a regular file (a pipe, a device, a socket,
// directly or through a link) at once, without waiting for a pipe's other end: reading one may block or never
// end, and writing one writes no file. A directory fails as the system fails it.

// Reads the file block by block, handing each block to `take` in order until it returns false.
std::error_code read_regular_file(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take);

// The whole file's bytes into `contents`.
std::error_code read_file(const std::filesystem::path& path, std::string& contents);

// Creates or truncates the file and writes `contents` as its bytes.
std::error_code write_file(const std::filesystem::path& path, std::string_view contents);

// Creates the directory and its missing parents; an existing directory is fine.
std::error_code create_directories(const std::filesystem::path& path);

// A file or standard input, read through the system's own calls in blocks of the caller's size.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    std::error_code open(const std::filesystem::path& path);
    // Standard input; left open when done.
    void open_standard_input();

    // Up to `size` bytes into `data`; `count` is 0 at the end of the input. Fewer bytes than asked mean that
    // no more were at hand: a pipe or terminal has gone quiet, or a file has ended.
    std::error_code read(char* data, std::size_t size, std::size_t& count);

private:
    std::intptr_t handle_ = -1;  // a descriptor or a Windows handle; -1 (invalid on both) while none is open
    bool owned_ = false;
};

// A regular file created (or emptied) for writing, written in the order of the calls; for output too large to
// hold before writing it at once. The close's error counts: a failed close can mean lost data.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    std::error_code open(const std::filesystem::path& path);
    std::error_code write(std::string_view bytes);
    std::error_code close();

private:
    std::intptr_t handle_ = -1;  // as Input's
};

// Writes all the bytes to standard output or standard error, each in one system call where the system allows.
// Where the file-size limit leaves standard output less room than the bytes, only the whole lines that fit are
// written, and the write fails as the system fails a write past the limit (EFBIG).
std::error_code write_standard_output(std::string_view bytes);
std::error_code write_standard_error(std::string_view bytes);

// From now on a write past the file-size limit (RLIMIT_FSIZE) fails with its error (EFBIG), as a full disk does,
// instead of ending the program by a signal (SIGXFSZ); called first thing by each program. Nothing to do where
// there is no such signal (Windows).
void fail_writes_past_the_size_limit();

// From now on an interrupt or a termination request (SIGINT and SIGTERM; on Windows Ctrl+C, Ctrl+Break and
// closing the console) ends the program between two of the writes above, never within one, so that output
// made of whole lines stays whole. An ignored signal stays ignored.
void end_only_between_writes();

// As end_only_between_writes, but the first interrupt or termination request only asks the program to stop
// reading: a read waiting for input, and every read after it, fails with std::errc::interrupted, so that the
// program can say what it read so far and then call end_if_interrupted(). A second request ends the program
// between two writes at once. An ignored signal stays ignored.
void interrupt_reads();

// After interrupt_reads(): when an interrupt was asked for, ends the program as that request would have ended
// it (by the signal; on Windows with the status of Ctrl+C); else nothing.
void end_if_interrupted();

// The value of the environment variable, as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// Whether standard output is a terminal that shows ANSI colours (on Windows, a console that has been told to).
bool standard_output_shows_color();

// Memory taken from the system itself, zeroed, in whole pages, and given back by `release_pages` (with the
// same size): memory that a long-lived structure counts exactly, whichever thread takes it, as no allocator
// keeps it in a thread's arena. Nothing when the system has none to give.
void* take_pages(std::size_t bytes);
void release_pages(void* pages, std::size_t bytes);

}  // namespace morva::platform
