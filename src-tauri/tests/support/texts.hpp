// Texts that tests of several parts use: JSON they build, the reader's message they expect most, and how a
// verdict is shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "chat/protocol/model.hpp"
#include "chat/protocol/refusal.hpp"

namespace morva::testing {

// The reader's refusal of an event with a member it does not know, or one not written as the writer writes it.
inline constexpr std::string_view kNonCanonical = "chat protocol event contains unknown or non-canonical fields";

// The protocol version as the writer writes it, and one the reader refuses; tests take both from the table, so
// that a version bump changes no test.
inline const std::string kVersion = std::to_string(chat::protocol::CHAT_PROTOCOL_VERSION);
inline const std::string kOtherVersion = std::to_string(chat::protocol::CHAT_PROTOCOL_VERSION + 1);

// The reader's refusal of a document of the version `received`.
inline std::string version_mismatch(std::string_view received) {
    return "chat protocol version mismatch: expected " + kVersion + ", received " + std::string(received);
}

// JSON text with every `$V` replaced by the protocol version.
inline std::string versioned(std::string_view text) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t mark = text.find("$V", at);
        out.append(text.substr(at, mark - at));
        if (mark == std::string_view::npos) return out;
        out += kVersion;
        at = mark + 2;
    }
}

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
    return versioned(R"({"protocolVersion":$V,"scope":"run","conversationId":"c","runId":"r","messageId":"m",)")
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
