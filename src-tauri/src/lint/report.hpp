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
// text: "<name>:<number>: <message>", then " (at <pointer>: <reason>; did you mean `<hint>`?)" with the parts
// that the refusal has (the whole document's place is "the root");
// JSON: {"file":..., "hint":..., "line":..., "message":..., "pointer":..., "reason":...}, each of pointer,
// reason and hint only when there is one (the whole document's pointer is "").
void append_report(std::string& out, Format format, std::string_view name, std::uint64_t number,
                   const Refusal& refusal);

// The last line: "<N> events, <M> refused", or {"events":N,"refused":M}. It names the kinds that were asked
// for: "<N> sync results, ..." for sync answers; all three for any kind.
std::string summary(Format format, const Tally& tally, KindToCheck kind = DocumentKind::Event);

// The value as one line of JSON, '\n' included, with the characters that append_escaped escapes written as
// \uXXXX escapes, so that a JSON line reaching a terminal acts on nothing either; the value read back is the same.
void append_json_line(std::string& out, const json::Json& value);

// The text as it may reach a terminal: every control character (C0, DEL, C1), the line and paragraph separators
// and the bidirectional controls written as \u00XX or \uXXXX, each byte that is not UTF-8 as \xNN and the
// backslash as \\, so that the text stays on one line, acts on nothing and two different texts never show
// alike.
void append_escaped(std::string& out, std::string_view text);

}  // namespace morva::lint
