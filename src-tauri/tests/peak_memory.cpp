// Runs a program with standard input from a file and its output thrown away, and prints its exit status and the
// most memory it held at once, in bytes, as "<status> <bytes>" (nothing where the system does not say). A small
// process of its own: on Linux a program's peak counts the memory of the process that started it, which a test
// program's is not.
//
// usage: peak_memory INPUT PROGRAM [ARG...]
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/system.hpp"

namespace platform = morva::platform;

int main(int argc, char** argv) {
    const auto args = platform::arguments(argc, argv);
    if (args.size() < 3) {
        platform::write_standard_error("usage: peak_memory INPUT PROGRAM [ARG...]\n");
        return 2;
    }
    const auto run = morva::testing::run_measuring_peak_memory(platform::path_from_utf8(args[2]),
                                                               {args.begin() + 3, args.end()},
                                                               platform::path_from_utf8(args[1]));
    if (!run) return 0;
    const bool written = !platform::write_standard_output(std::to_string(run->status) + " " +
                                                          std::to_string(run->peak_memory) + "\n");
    return written ? 0 : 2;
}
