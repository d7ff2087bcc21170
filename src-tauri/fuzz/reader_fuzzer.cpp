// libFuzzer target for the protocol's checker. Every input goes through the lint (the checker over
// simdjson's document) and through the reader (the same checker over nlohmann's tree), which must agree on
// the verdict, the message, the pointer, the reason and the hint. For every input that parses as JSON and is
// read whole, the checker's canonical-form decision must be "written back, the event differs from the input";
// every accepted event must be accepted again as written. The independent check, that every accepted input
// validates against the published schema, replays the grown corpus after a run (scripts/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/protocol/checker.hpp"
#include "lint/line_check.hpp"

using morva::json::Json;
using namespace morva::chat::protocol;

namespace {

std::string shown(const std::optional<Refusal>& refusal) {
    if (!refusal) return "accepted";
    const std::string_view pointer = refusal->pointer.empty() ? std::string_view("-") : refusal->pointer;
    return std::string(refusal->message)
        .append(" (at ")
        .append(pointer)
        .append(": ")
        .append(refusal->reason)
        .append("; hint ")
        .append(refusal->hint)
        .append(")");
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

void check_both_parsers_agree(std::string_view text) {
    static morva::lint::LineChecker checker;
    const auto lint = checker.check(text);
    const auto reader = morva::lint::check_line_with_reader(text);
    if (lint != reader) fail("the lint and the reader disagree", "lint: " + shown(lint) + "\nreader: " + shown(reader));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_both_parsers_agree(text);

    // The lint's own parse: too deep, NUL bytes and syntax errors are refused before the reader.
    Json input;
    if (morva::lint::parse_json(text, input)) return 0;

    const auto checked = check_event(input);
    if (checked.refusal && checked.refusal->message.empty()) fail("a refusal without a message", input.dump());
    if (!checked.event) return 0;
    const Json written = write_chat_protocol_event(*checked.event);
    if (!checked.refusal != morva::json::strictly_equal(written, input)) {
        fail("the canonical-form decision differs from writing back", input.dump());
    }
    if (checked.refusal) return 0;
    const auto again = read_chat_protocol_event(written);
    if (!again.event || !morva::json::strictly_equal(again.event->value, checked.event->value)) {
        fail("an accepted event is not accepted again as written", written.dump());
    }
    return 0;
}
