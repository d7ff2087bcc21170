/*
 * Starts a test program on Windows with its standard input, output and error bound to files, and
 * reports this process's peak working set. run_with_files quotes the program and each argument
 * into one command line, opens the three files as inheritable handles, starts the child with
 * inheritance on, closes its own copies, then waits and returns the exit code or -1. The runs that
 * need file size limits, closed pipes, signals, a full device or special files return an empty
 * optional or false here. NOMINMAX stops windows.h from defining min and max macros.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

#include "platform/platform.hpp"
#include "support/system.hpp"

namespace morva::testing {

namespace fs = std::filesystem;

namespace {

// The handle is marked inheritable so that a child started with inheritance receives it. Read and
// write sharing lets the test open the same file while the child holds it.
HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int run_with_files(const fs::path& program, const std::vector<std::string>& args, const fs::path& in,
                   const fs::path& out, const fs::path& err) {
    // Each word in quotes; the tests' arguments hold no quotes and end in no backslash.
    std::wstring command_line = L"\"" + program.native() + L"\"";
    for (const auto& arg : args) command_line += L" \"" + platform::path_from_utf8(arg).native() + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the child ignores the three handles set below.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(in, GENERIC_READ, OPEN_EXISTING);
    // CREATE_ALWAYS empties an existing output file, so each run's text starts fresh.
    startup.hStdOutput = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The child holds its own inherited copies, so the parent's are closed at once, whether or not
    // the start succeeded.
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(handle);
    if (!started) return -1;
    DWORD status = 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    const bool exited = GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exited ? static_cast<int>(status) : -1;
}

std::string directory_input_report(const std::string& directory, const std::string& shown) {
    platform::Input file;
    return "cannot open " + shown + ": " + file.open(platform::path_from_utf8(directory)).message();
}

std::optional<ProgramRun> run_with_file_size_limit(const fs::path&, const std::vector<std::string>&, std::uintmax_t,
                                                   std::string_view) {
    return std::nullopt;
}

std::optional<PeakRun> run_measuring_peak_memory(const fs::path&, const std::vector<std::string>&, const fs::path&) {
    return std::nullopt;
}

std::optional<PipeEnding> run_into_closed_pipe(const fs::path&, const std::vector<std::string>&, std::string_view) {
    return std::nullopt;
}

std::optional<ProgramRun> run_until_signalled(const fs::path&, const std::vector<std::string>&, std::string_view,
                                              std::string_view, StopSignal) {
    return std::nullopt;
}

std::optional<fs::path> full_device() { return std::nullopt; }

bool make_special_file(SpecialFile, const fs::path&) { return false; }

std::size_t peak_memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

}  // namespace morva::testing
