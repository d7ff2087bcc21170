// Windows: everything goes through the wide API. Text crosses to UTF-16 as WTF-8 (UTF-8 that also carries lone
// surrogates), so any wide name survives the round trip; errors are GetLastError() codes described by
// FormatMessageW.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/between_writes.hpp"
#include "platform/platform.hpp"

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

bool is_high_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_low_surrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

void append_utf8(std::string& out, char32_t code) {
    const auto byte = [&](unsigned bits) { out += static_cast<char>(bits); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | code >> 6), byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | code >> 12), byte(0x80 | (code >> 6 & 0x3F)), byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | code >> 18), byte(0x80 | (code >> 12 & 0x3F)), byte(0x80 | (code >> 6 & 0x3F)),
            byte(0x80 | (code & 0x3F));
    }
}

std::string wtf8_from_wide(std::wstring_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (is_high_surrogate(code) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        append_utf8(out, code);
    }
    return out;
}

// The next code point of WTF-8 text at `i`, advancing past it; a byte that starts no well-formed sequence
// becomes U+FFFD on its own.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0) return 0xFFFD;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k - 1 >= text.size() || (static_cast<unsigned char>(text[i + k - 1]) & 0xC0) != 0x80) return 0xFFFD;
        code = code << 6 | (text[i + k - 1] & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF) return 0xFFFD;
    i += length - 1;
    return code;
}

std::wstring wide_from_wtf8(std::string_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = next_code_point(text, i);
        if (code < 0x10000) {
            out += static_cast<wchar_t>(code);
        } else {
            out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// GetLastError() codes, described by the system in UTF-8 without the line break and final period it ends with.
class SystemErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length == 0) return "system error " + std::to_string(static_cast<DWORD>(code));
        std::string message = wtf8_from_wide({text, length});
        LocalFree(text);
        message.erase(message.find_last_not_of(" \r\n") + 1);
        if (message.ends_with('.')) message.pop_back();
        return message;
    }
};

const SystemErrors system_errors;  // constant-initialized: no guard that could reset the last error first

std::error_code last_error() { return {static_cast<int>(GetLastError()), system_errors}; }

// An open handle, closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Closes now; a failed close can mean lost written data.
    std::error_code close() {
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return CloseHandle(handle) ? std::error_code() : last_error();
    }

private:
    HANDLE handle_;
};

HANDLE open_for_reading(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to `size` bytes; false on failure, with the error in GetLastError().
bool read_some(HANDLE handle, char* data, std::size_t size, DWORD& count) {
    return ReadFile(handle, data, static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD)), &count, nullptr);
}

// A device or a pipe reached through a link may block or never end; only a file on disk is read or written.
std::error_code refuse_unless_disk_file(const Handle& file) {
    if (GetFileType(file.get()) == FILE_TYPE_DISK) return {};
    return {ERROR_INVALID_PARAMETER, system_errors};
}

bool names_a_directory(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::error_code write_all(DWORD standard_handle, std::string_view bytes) {
    if (!between_writes::begin()) return std::make_error_code(std::errc::interrupted);
    const HANDLE handle = GetStdHandle(standard_handle);
    std::error_code error;
    while (!bytes.empty()) {
        DWORD count = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        if (!WriteFile(handle, bytes.data(), size, &count, nullptr)) {
            error = last_error();
            break;
        }
        bytes.remove_prefix(count);
    }
    between_writes::end();  // the control handler ends the program
    return error;
}

// Runs on a thread of its own: the default handler that it falls through to ends the program.
BOOL WINAPI end_between_writes(DWORD) {
    while (!between_writes::claim_end()) Sleep(1);
    return FALSE;
}

// After interrupt_reads(): whether the first interrupt came, the thread that reads the input, and whether it
// is in a read that the handler must cancel.
std::atomic<bool> interrupt_requested{false};
HANDLE reading_thread = nullptr;
std::atomic<bool> reading{false};

// The first event cancels the read under way; a read about to start sees the flag. Closing the console ends the
// program as this returns, so then it waits for the program to end itself once its summary is written.
BOOL WINAPI interrupt_the_read(DWORD event) {
    if (interrupt_requested.exchange(true)) return end_between_writes(event);
    while (reading.load()) {
        CancelSynchronousIo(reading_thread);
        Sleep(1);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    for (;;) Sleep(INFINITE);
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                               &LocalFree);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(wtf8_from_wide(wide.get()[i]));
    return args;
}

fs::path path_from_utf8(std::string_view text) { return fs::path(wide_from_wtf8(text)); }

std::string path_to_utf8(const fs::path& path) { return wtf8_from_wide(path.native()); }

std::error_code read_regular_file(const fs::path& path, const std::function<bool(std::string_view)>& take) {
    Handle file(open_for_reading(path));
    if (!file.valid()) return last_error();
    if (const auto error = refuse_unless_disk_file(file)) return error;
    char block[1 << 16];
    for (;;) {
        DWORD count = 0;
        if (!read_some(file.get(), block, sizeof block, count)) return last_error();
        if (count == 0 || !take({block, count})) return {};
    }
}

std::error_code write_file(const fs::path& path, std::string_view contents) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    if (const auto error = refuse_unless_disk_file(file)) return error;
    while (!contents.empty()) {
        DWORD count = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(contents.size(), MAXDWORD));
        if (!WriteFile(file.get(), contents.data(), size, &count, nullptr)) return last_error();
        contents.remove_prefix(count);
    }
    return file.close();
}

std::error_code create_directories(const fs::path& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return {};
    std::error_code error = last_error();
    if (error.value() == ERROR_PATH_NOT_FOUND && path.has_relative_path() && path.parent_path() != path) {
        if (const auto parent_error = platform::create_directories(path.parent_path())) return parent_error;
        if (CreateDirectoryW(path.c_str(), nullptr)) return {};
        error = last_error();
    }
    if (error.value() == ERROR_ALREADY_EXISTS && names_a_directory(path)) return {};
    return error;
}

Output::~Output() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code Output::open(const fs::path& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    if (const auto error = refuse_unless_disk_file(file)) return error;
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
    return {};
}

std::error_code Output::write(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD count = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), size, &count, nullptr)) return last_error();
        bytes.remove_prefix(count);
    }
    return {};
}

std::error_code Output::close() {
    const auto handle = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
    return CloseHandle(handle) ? std::error_code() : last_error();
}

Input::~Input() {
    if (owned_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code Input::open(const fs::path& path) {
    const HANDLE handle = open_for_reading(path);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    owned_ = true;
    return {};
}

void Input::open_standard_input() { handle_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)); }

std::error_code Input::read(char* data, std::size_t size, std::size_t& count) {
    DWORD got = 0;
    reading = true;  // before the flag is read: either the read sees it, or the handler cancels the read
    const bool done = !interrupt_requested.load() && read_some(reinterpret_cast<HANDLE>(handle_), data, size, got);
    const DWORD error = GetLastError();
    reading = false;
    count = got;
    if (done) return {};
    if (interrupt_requested.load()) return std::make_error_code(std::errc::interrupted);
    if (error == ERROR_BROKEN_PIPE) return {};  // a pipe ends when its writer closes it
    return {static_cast<int>(error), system_errors};
}

std::error_code write_standard_output(std::string_view bytes) { return write_all(STD_OUTPUT_HANDLE, bytes); }

std::error_code write_standard_error(std::string_view bytes) { return write_all(STD_ERROR_HANDLE, bytes); }

void fail_writes_past_the_size_limit() {}

void end_only_between_writes() { SetConsoleCtrlHandler(end_between_writes, TRUE); }

void interrupt_reads() {
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetCurrentThread(), process, &reading_thread, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return end_only_between_writes();
    }
    SetConsoleCtrlHandler(interrupt_the_read, TRUE);
}

void end_if_interrupted() {
    if (!interrupt_requested.load()) return;
    while (!between_writes::claim_end()) Sleep(1);
    ExitProcess(STATUS_CONTROL_C_EXIT);  // as the default handler ends a program on Ctrl+C
}

void* take_pages(std::size_t bytes) {
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_pages(void* pages, std::size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

std::optional<std::string> environment_variable(std::string_view name) {
    const wchar_t* value = _wgetenv(wide_from_wtf8(name).c_str());
    return value ? std::optional<std::string>(wtf8_from_wide(value)) : std::nullopt;
}

bool standard_output_shows_color() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return false;  // a file or a pipe
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace morva::platform
