// The kinds of message that the lint reports, as the formats that name them (SARIF's rules, GitHub's titles)
// name them: one table, in an order that stays, so that ids and indexes stay too.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "lint/line_check.hpp"

namespace morva::lint {

struct Rule {
    enum class Match { Whole, Start, End };
    std::string_view id;           // stable, for tools that filter or count by it
    std::string_view description;  // one sentence
    Match match;
    std::string_view text;  // what the kind's messages are, start with or end with
};

std::span<const Rule> rules();

// The index in rules() of the first rule whose text the message matches; the last rule matches any message.
std::size_t rule_index(std::string_view message);

}  // namespace morva::lint
