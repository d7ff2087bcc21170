// The kinds of refusal that the lint reports, as the formats that name them (SARIF's rules, GitHub's titles)
// name them: one table, a rule for each refusal code, in an order that stays, so that ids and indexes stay too.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "chat/protocol/refusal.hpp"

namespace morva::lint {

using chat::protocol::RefusalCode;

struct Rule {
    RefusalCode code;
    std::string_view id;           // stable, for tools that filter or count by it
    std::string_view description;  // one sentence
};

// Indexed by the code.
std::span<const Rule> rules();

// The index in rules() of the code's rule.
constexpr std::size_t rule_index(RefusalCode code) { return std::size_t(code); }

inline const Rule& rule_of(RefusalCode code) { return rules()[rule_index(code)]; }

}  // namespace morva::lint
