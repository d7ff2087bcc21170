#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/platform.hpp"
#include "support/system.hpp"

namespace morva::testing {

namespace fs = std::filesystem;

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args, std::string_view standard_input) {
    const auto prefix = fs::temp_directory_path() / ("program-run-" + std::to_string(std::random_device()()));
    const auto in = fs::path(prefix) += ".in", out = fs::path(prefix) += ".out", err = fs::path(prefix) += ".err";
    ProgramRun run;
    if (!platform::write_file(in, standard_input)) run.status = run_with_files(program, args, in, out, err);
    platform::read_file(out, run.out);
    platform::read_file(err, run.err);
    for (const auto& path : {in, out, err}) fs::remove(path);
    return run;
}

Deadline::Deadline(std::chrono::seconds limit)
    : watcher_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!left_.wait_for(lock, limit, [this] { return done_; })) {
              std::fprintf(stderr, "the test did not finish within %lld s\n", static_cast<long long>(limit.count()));
              std::_Exit(124);
          }
      }) {}

Deadline::~Deadline() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    left_.notify_one();
    watcher_.join();
}

}  // namespace morva::testing
