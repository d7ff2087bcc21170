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

}  // namespace morva::testing
