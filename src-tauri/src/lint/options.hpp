// chat_protocol_lint's command line: its options as people type them (--opt value, --opt=value, short forms),
// a near miss named for a mistyped option or value, and the usage text.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "lint/formats/formats.hpp"
#include "lint/linter.hpp"

namespace morva::lint {

inline constexpr unsigned kMaxJobs = 256;

struct InputName {
    std::string name;
    bool standard_input = false;
};

enum class ColorChoice { Auto, Always, Never };

struct Options {
    bool help = false;
    bool version = false;
    bool list_rules = false;
    ReportStyle style;
    bool coherence_budget_given = false;  // which has no use without --coherence
    const FormatChoice* format = find_format("text");
    unsigned jobs = 1;  // one per core unless asked for
    ColorChoice color = ColorChoice::Auto;
    std::vector<InputName> inputs;
    std::string output;  // the report's file; empty: standard output
};

// The options, or the usage error in one line (without the program's name).
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args);

std::string usage();

// --list-rules: each rule's id and what it refuses, one a line, in the rules' order.
std::string rule_list();

}  // namespace morva::lint
