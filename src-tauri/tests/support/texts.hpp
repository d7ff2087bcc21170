// Texts that tests of several parts use: JSON they build, and the reader's message they expect most.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morva::testing {

// The reader's refusal of an event with a member it does not know, or one not written as the writer writes it.
inline constexpr std::string_view kNonCanonical = "chat protocol event contains unknown or non-canonical fields";

// `depth` arrays, each the only element of the one around it.
inline std::string arrays_nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `depth` objects, each the member "a" of the one around it; the innermost value is 1.
inline std::string objects_nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text.append("1").append(depth, '}');
}

}  // namespace morva::testing
