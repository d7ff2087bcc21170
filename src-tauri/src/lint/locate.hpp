// Where in a refused line the place that a report names stands, for the formats that point editors at it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lint/line_check.hpp"

namespace morva::lint {

// Columns of a line, counted in characters (Unicode code points) from 1. `end` is the column just past the
// place's last character (for a member: past the end of its value), so that [column, end) underlines it.
struct Location {
    std::uint64_t column = 1;
    std::uint64_t end = 2;

    bool operator==(const Location&) const = default;
};

// Where `refusal` points in `line`: for a member that is there, from the opening quote of its name (the
// occurrence that the reader read, for a repeated name) to the end of its value; for an element, the element;
// for a missing member, the object that lacks it; for the whole document, the document. For text that is not
// JSON, where the parser stopped. Nothing when the line was refused unread (too long, too deep).
std::optional<Location> locate(std::string_view line, const Refusal& refusal);

}  // namespace morva::lint
