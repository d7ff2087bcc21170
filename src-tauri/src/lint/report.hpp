// chat_protocol_lint's output lines: a report for each refused line and the summary, as text or as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lint/line_check.hpp"

namespace morva::lint {

enum class Format { Text, Json };

// The lines checked, by the kind of document they were checked as, and those refused.
struct Tally {
    std::uint64_t events = 0;
    std::uint64_t refused = 0;
    std::uint64_t sync_results = 0;
    std::uint64_t sync_requests = 0;

    std::uint64_t& of(DocumentKind kind);
    std::uint64_t of(DocumentKind kind) const { return const_cast<Tally&>(*this).of(kind); }
    Tally& operator+=(const Tally& other);
};

// Appends one line, '\n' included, for the refused line `number` of the input `name`:
// text: "<name>:<number>: <message>" and " (at <pointer>)" when the refusal has a place (" (at the root)" for
// the whole document); JSON: {"file":..., "line":..., "message":..., "pointer":...}, the pointer only when
// the refusal has a place.
void append_report(std::string& out, Format format, std::string_view name, std::uint64_t number,
                   const Refusal& refusal);

// The last line: "<N> events, <M> refused", or {"events":N,"refused":M}. It names the kinds that were asked
// for: "<N> sync results, ..." for sync answers; all three for any kind.
std::string summary(Format format, const Tally& tally, KindToCheck kind = DocumentKind::Event);

// The text with every control character written as \u00XX, so that it stays on one line.
void append_escaped(std::string& out, std::string_view text);

}  // namespace morva::lint
