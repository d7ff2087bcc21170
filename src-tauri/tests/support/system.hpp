// What the tests need from the system beyond the platform layer: running a built program, and the few
// answers that differ between systems. One implementation per platform (posix.cpp, windows.cpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morva::testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program could not be started or did not exit
    std::string out;
    std::string err;
};

// Temporary files for a run's standard streams, removed when done: `in` holds the given bytes.
class StreamFiles {
public:
    explicit StreamFiles(std::string_view standard_input);
    ~StreamFiles();
    StreamFiles(const StreamFiles&) = delete;
    StreamFiles& operator=(const StreamFiles&) = delete;

    // Whether `in` was written.
    bool written() const { return written_; }
    // The bytes in one of the files, empty when it cannot be read.
    static std::string contents(const std::filesystem::path& path);

    const std::filesystem::path in, out, err;

private:
    StreamFiles(const std::filesystem::path& prefix, std::string_view standard_input);

    bool written_ = false;
};

// Runs the program with the arguments (UTF-8, or WTF-8 where a test passes a lone surrogate) and the bytes
// of its standard input; waits for it and returns both outputs as bytes.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::string_view standard_input = "");

// Starts the program with its standard streams on the three files and returns its exit status (-1 as above).
int run_with_files(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& in, const std::filesystem::path& out, const std::filesystem::path& err);

// Runs the program as run_program does, every file that it writes limited to `bytes` (RLIMIT_FSIZE, with the
// signal that the limit raises at its default action, as a shell leaves it). Nothing where the system has no
// such limit (Windows); the test is skipped there.
std::optional<ProgramRun> run_with_file_size_limit(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args, std::uintmax_t bytes,
                                                   std::string_view standard_input = "");

// How a program ended whose standard output is a pipe that nobody reads any more, as `| head` leaves it once
// head has ended: whether the broken pipe's signal (SIGPIPE) ended it, its exit status when it exited, and its
// standard error. Nothing where the system has no such signal (Windows).
struct PipeEnding {
    bool by_broken_pipe_signal = false;
    int status = -1;
    std::string err;
};
std::optional<PipeEnding> run_into_closed_pipe(const std::filesystem::path& program,
                                               const std::vector<std::string>& args, std::string_view standard_input);

// How a program ends on an interrupt (SIGINT) or a termination request (SIGTERM) while it waits for more
// input: it is started on a pipe that stays open, given `input`, and sent the signal once `awaited` is on its
// standard output. Its status as a shell shows it (128 + the signal that ended it), and both outputs. Nothing
// where the system has no such signals (Windows).
enum class StopSignal { Interrupt, Terminate };
std::optional<ProgramRun> run_until_signalled(const std::filesystem::path& program,
                                              const std::vector<std::string>& args, std::string_view input,
                                              std::string_view awaited, StopSignal stop);

// The lint's report for a directory named as an input file, which it shows as `shown`, without its program
// prefix: a POSIX system opens a directory and fails the first read, Windows does not open it.
std::string directory_input_report(const std::string& directory, const std::string& shown);

// A device on which every write fails for want of space, where the system has one.
std::optional<std::filesystem::path> full_device();
// Names that are not regular files: a named pipe that no program has open, and a link to a device whose input
// never ends. False where the system has no such name to make (Windows); the test is skipped there.
enum class SpecialFile { Pipe, EndlessDevice };
bool make_special_file(SpecialFile kind, const std::filesystem::path& path);

// The most memory the test program has held at once, in bytes.
std::size_t peak_memory();

// Runs the program with standard input from the file and its output thrown away; its exit status and the most
// memory it held at once, in bytes. Nothing where the system does not say (Windows). On Linux the program's peak
// starts from the caller's (the memory of the process that starts it counts): see peak_memory.cpp.
struct PeakRun {
    int status = -1;
    std::size_t peak_memory = 0;
};
std::optional<PeakRun> run_measuring_peak_memory(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const std::filesystem::path& in);

// Ends the test program with a message if it is still in this scope after the time limit: a hang fails the
// test instead of blocking the suite.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit);
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread watcher_;  // last: it starts once the members it waits on exist
};

}  // namespace morva::testing
