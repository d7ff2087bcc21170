// libFuzzer target for the protocol's checker. Every input goes through the lint (the checker over
// simdjson's document) and through the reader (the same checker over nlohmann's tree), each taking it for
// the kind of document that its members say, which must agree on the verdict, the message, the pointer, the
// reason and the hint; a refusal's place must be found within the input. For every input that parses as JSON and is read whole, the checker's canonical-form
// decision must be "written back, the document differs from the input"; every accepted document must be
// accepted again as written. The independent check, that every accepted event and sync answer validates
// against the published schema, replays the grown corpus after a run (scripts/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/protocol/checker.hpp"
#include "lint/formats/html_page.hpp"
#include "lint/line_check.hpp"
#include "lint/locate.hpp"
#include "support/texts.hpp"

using morva::json::Json;
using namespace morva::chat::protocol;
using morva::testing::describe;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

std::optional<Refusal> check_both_parsers_agree(std::string_view text) {
    static morva::lint::LineChecker checker(std::nullopt);
    auto lint = checker.check(text);
    const auto reader = morva::lint::check_line_with_reader(text, std::nullopt);
    if (lint != reader) {
        fail("the lint and the reader disagree", "lint: " + describe(lint) + "\nreader: " + describe(reader));
    }
    return lint;
}

// A refusal's place is found in its line, and marked in the HTML report's excerpt of it, whatever the line.
void check_located(std::string_view text, const std::optional<Refusal>& refusal) {
    if (!refusal) return;
    const auto location = morva::lint::locate(text, *refusal);
    if (location && (location->column == 0 || location->column >= location->end)) {
        fail("a location out of order", describe(refusal));
    }
    const auto excerpt = morva::lint::html::excerpt_of(text, *refusal);
    if (excerpt.mark.begin > excerpt.mark.end || excerpt.mark.end > excerpt.text.size()) {
        fail("a mark outside its excerpt", describe(refusal));
    }
}

void require_a_message(const std::optional<Refusal>& refusal, const Json& input) {
    if (refusal && refusal->message.empty()) fail("a refusal without a message", input.dump());
}

void check_event_written_back(const Json& input) {
    const auto checked = check_event(input);
    require_a_message(checked.refusal, input);
    if (!checked.event) return;
    const Json written = write_chat_protocol_event(*checked.event);
    if (!checked.refusal != morva::json::strictly_equal(written, input)) {
        fail("the canonical-form decision differs from writing back", input.dump());
    }
    if (checked.refusal) return;
    const auto again = read_chat_protocol_event(written);
    if (!again.event || !morva::json::strictly_equal(again.event->value, checked.event->value)) {
        fail("an accepted event is not accepted again as written", written.dump());
    }
}

void check_sync_written_back(DocumentKind kind, const Json& input) {
    const auto& type = kind == DocumentKind::SyncResult ? tables::ChatSyncResult : tables::ChatSyncRequest;
    const auto checked = check_sync(kind, input);
    require_a_message(checked.refusal, input);
    if (!checked.value) return;
    const Json written = write_value(type, *checked.value);
    const bool non_canonical =
        checked.refusal && checked.refusal->message == non_canonical_message(kind);
    if (non_canonical == morva::json::strictly_equal(written, input)) {
        fail("the canonical-form decision differs from writing back", input.dump());
    }
    if (checked.refusal) return;
    const auto again = check_sync(kind, written);
    if (again.refusal || !morva::json::strictly_equal(*again.value, *checked.value)) {
        fail("an accepted sync document is not accepted again as written", written.dump());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_located(text, check_both_parsers_agree(text));

    // The lint's own parse: too deep, NUL bytes and syntax errors are refused before the reader.
    Json input;
    if (morva::lint::parse_json(text, input)) return 0;

    const auto kind = kind_by_members(input);
    if (kind == DocumentKind::Event) {
        check_event_written_back(input);
    } else {
        check_sync_written_back(kind, input);
    }
    return 0;
}
