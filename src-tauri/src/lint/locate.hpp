// Where in a refused line the place that a report names stands, for the formats that point editors at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lint/line_check.hpp"

namespace morva::lint {

// Columns of a line, counted in characters (Unicode code points) from 1, a byte order mark among them; bytes
// that are not UTF-8 count as a decoder replaces them (a sequence cut short as one). `end` is the column just
// past the place's last character (for a member: past the end of its value), so that [column, end) underlines
// it.
struct Location {
    std::uint64_t column = 1;
    std::uint64_t end = 2;

    bool operator==(const Location&) const = default;
};

// Where `refusal` points in `line`, from the place that it carries (Refusal::place), the whole document's from
// column 1: for a member that is there, from the opening quote of its name to the end of its value; for an
// element, the element; for a missing member, the object that lacks it, or the member of it nearly spelt so; for
// text that is not JSON, the character at which the parser stopped. A refusal that carries none is placed by
// locate_by_scan. Nothing when the line was refused unread (too long, too deep).
std::optional<Location> locate(std::string_view line, const Refusal& refusal);

// Where `refusal` points in `line`, found by a second look at the line's text, for a refusal whose pass gave no
// place (a finding of the capture's coherence, a line read by the reader's own parser), and as the model that
// the places carried are held to. Without recursion: any bytes are safe.
std::optional<Location> locate_by_scan(std::string_view line, const Refusal& refusal);

// The bytes of the place that the JSON Pointer names in a JSON text, which may span lines, as locate() finds it
// in a line. Any bytes are safe: in text that is not JSON, some place near the one meant.
Span place_in(std::string_view text, std::string_view pointer);

// The bytes of the place that the refusal names in a JSON text, as locate() finds it.
Span place_of(std::string_view text, const Refusal& refusal);

// The bytes of the value that the pointer names in a JSON text; nothing when the text has none there.
std::optional<Span> value_in(std::string_view text, std::string_view pointer);

}  // namespace morva::lint
