// chat_protocol_lint's program: its options, files and summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/line_check.hpp"

namespace morva::lint {

struct Tally {
    std::uint64_t events = 0;
    std::uint64_t refused = 0;
};

// The whole program: arguments without the program's name; returns the exit status.
int run_lint(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace morva::lint
