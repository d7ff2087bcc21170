// Checks the line on standard input with the lint's line checker, in a process of its own so that nothing else
// has raised the process's peak memory, and prints how much the check raised it, in bytes, and on the next line
// the refusal's message ("accepted" when there is none).
//
// usage: line_memory < LINE
#include <string>

#include "lint/line_check.hpp"
#include "platform/platform.hpp"
#include "support/system.hpp"

namespace platform = morva::platform;

int main() {
    platform::Input input;
    input.open_standard_input();
    std::string line;
    char block[1 << 16];
    for (std::size_t count = 1; count > 0;) {
        if (const auto error = input.read(block, sizeof block, count)) {
            platform::write_standard_error("line_memory: cannot read standard input: " + error.message() + "\n");
            return 2;
        }
        line.append(block, count);
    }
    const std::size_t peak_before = morva::testing::peak_memory();
    const auto refusal = morva::lint::LineChecker().check(line);
    const std::size_t raised = morva::testing::peak_memory() - peak_before;
    const bool written = !platform::write_standard_output(std::to_string(raised) + "\n" +
                                                          (refusal ? refusal->message : "accepted") + "\n");
    return written ? 0 : 2;
}
