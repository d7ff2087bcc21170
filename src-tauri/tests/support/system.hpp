// What the tests need from the system beyond the platform layer: running a built program, and the few
// answers that differ between systems. One implementation per platform (posix.cpp, windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program could not be started or did not exit
    std::string out;
    std::string err;
};

// Runs the program with the arguments (UTF-8, or WTF-8 where a test passes a lone surrogate) and the bytes
// of its standard input; waits for it and returns both outputs as bytes.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::string_view standard_input = "");

// Starts the program with its standard streams on the three files and returns its exit status (-1 as above).
int run_with_files(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& in, const std::filesystem::path& out, const std::filesystem::path& err);

// The lint's report for a directory named as an input file, without its program prefix: a POSIX system
// opens a directory and fails the first read, Windows does not open it.
std::string directory_input_report(const std::string& name);

// A device on which every write fails for want of space, where the system has one.
std::optional<std::filesystem::path> full_device();

}  // namespace morva::testing
