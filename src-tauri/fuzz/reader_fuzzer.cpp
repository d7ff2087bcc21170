// libFuzzer target for the protocol reader and the lint's fast path. Every input goes through both the lint
// (fast path, reader where it cannot decide) and the reader alone, which must agree on the verdict and the
// message. Any bytes that parse as JSON go to the reader, and every event it accepts must come back
// unchanged from the writer and be accepted again. The independent check, that every accepted input
// validates against the published schema, replays the grown corpus after a run (scripts/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lint/line_check.hpp"
#include "chat/protocol/wire.hpp"

using morva::json::Json;
using namespace morva::chat::protocol;

namespace {

void check_fast_path_agrees(std::string_view text) {
    static morva::lint::LineChecker checker;
    const auto refusal = checker.check(text);
    const auto fast = refusal ? std::optional(refusal->message) : std::nullopt;
    const auto reader = morva::lint::check_line_with_reader(text);
    if (fast == reader) return;
    std::fprintf(stderr, "lint: %s\nreader: %s\n", fast ? fast->c_str() : "accepted",
                 reader ? reader->c_str() : "accepted");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_fast_path_agrees(text);

    // The lint's own parse: too deep, NUL bytes and syntax errors are refused before the reader.
    Json input;
    if (morva::lint::parse_json(text, input)) return 0;

    const auto first = read_chat_protocol_event(input);
    if (!first.event) {
        if (first.error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const Json written = write_chat_protocol_event(*first.event);
    if (!morva::json::strictly_equal(written, input)) std::abort();
    const auto second = read_chat_protocol_event(written);
    if (!second.event || !morva::json::strictly_equal(second.event->value, first.event->value)) std::abort();
    return 0;
}
