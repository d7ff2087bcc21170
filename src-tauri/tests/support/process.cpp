/*
 * Platform-independent test support: temporary files for a run's standard streams, a program run
 * on them, and a watchdog that ends the test program after a time limit.
 */
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "platform/platform.hpp"
#include "support/system.hpp"

namespace morva::testing {

namespace fs = std::filesystem;

namespace {

fs::path stream_file(const fs::path& prefix, const char* suffix) { return fs::path(prefix) += suffix; }

}  // namespace

// A random number in the name keeps concurrent runs from sharing files.
StreamFiles::StreamFiles(std::string_view standard_input)
    : StreamFiles(fs::temp_directory_path() / ("program-run-" + std::to_string(std::random_device()())),
                  standard_input) {}

StreamFiles::StreamFiles(const fs::path& prefix, std::string_view standard_input)
    : in(stream_file(prefix, ".in")),
      out(stream_file(prefix, ".out")),
      err(stream_file(prefix, ".err")),
      written_(!platform::write_file(in, standard_input)) {}

StreamFiles::~StreamFiles() {
    std::error_code ignored;
    // Removal errors are ignored, for instance for an output file the program never created.
    for (const auto* path : {&in, &out, &err}) fs::remove(*path, ignored);
}

std::string StreamFiles::contents(const fs::path& path) {
    std::string text;
    platform::read_file(path, text);
    return text;
}

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args, std::string_view standard_input) {
    const StreamFiles files(standard_input);
    ProgramRun run;
    if (files.written()) run.status = run_with_files(program, args, files.in, files.out, files.err);
    run.out = StreamFiles::contents(files.out);
    run.err = StreamFiles::contents(files.err);
    return run;
}

Deadline::Deadline(std::chrono::seconds limit)
    : watcher_([this, limit] {
          std::unique_lock lock(mutex_);
          // The predicate guards against spurious wakeups. A timeout with done_ still false means
          // the test is still running.
          if (!left_.wait_for(lock, limit, [this] { return done_; })) {
              std::fprintf(stderr, "the test did not finish within %lld s\n", static_cast<long long>(limit.count()));
              // _Exit ends the process at once, since normal exit would wait on this thread's own
              // join. 124 is the status the timeout tool uses.
              std::_Exit(124);
          }
      }) {}

Deadline::~Deadline() {
    {
        std::lock_guard lock(mutex_);
        // done_ is set under the lock, so the watcher cannot miss it between checking it and
        // waiting.
        done_ = true;
    }
    left_.notify_one();
    watcher_.join();
}

}  // namespace morva::testing
