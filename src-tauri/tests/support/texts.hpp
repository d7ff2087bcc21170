// Texts that tests of several parts use: JSON they build, the reader's message they expect most, and how a
// verdict is shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "chat/protocol/refusal.hpp"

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

// A run event of the type, with the envelope's members ("seq" as given) and then `members`, each written with
// the comma before it.
inline std::string run_event(std::string_view type, std::string_view members, std::string_view seq = "1") {
    return std::string(R"({"protocolVersion":1,"scope":"run","conversationId":"c","runId":"r","messageId":"m",)")
        .append(R"("seq":)").append(seq).append(R"(,"baseRevision":0,"type":")").append(type).append("\"")
        .append(members).append("}");
}

// A verdict as a failure shows it: "accepted", or the message and the pointer ("-" for a refusal without a
// place, "" for the whole document). Built with append(), not operator+, where GCC 12 warns falsely.
inline std::string describe(const std::optional<chat::protocol::Refusal>& refusal) {
    if (!refusal) return "accepted";
    const std::string_view pointer = refusal->placed ? std::string_view(refusal->pointer) : std::string_view("-");
    return std::string(refusal->message).append(" (at ").append(pointer).append(")");
}

}  // namespace morva::testing
