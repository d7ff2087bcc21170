// chat_protocol_lint's program: its options, files and summary.
#pragma once

#include <string>
#include <vector>

#include "lint/io.hpp"

namespace morva::lint {

// The whole program: arguments without the program's name; returns the exit status.
int run_lint(const std::vector<std::string>& args, Source& standard_input, Sink& out, Sink& err);

}  // namespace morva::lint
