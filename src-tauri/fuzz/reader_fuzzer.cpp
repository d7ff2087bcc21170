// libFuzzer target for the protocol's checker. Every input goes through the lint (the checker over
// simdjson's document) and through the reader (the same checker over nlohmann's tree), each taking it for
// the kind of document that its members say, which must agree on the verdict, the message, the pointer, the
// reason and the hint, and the lint without words on the verdict; a refusal's place must be found within the input. For every input that parses as JSON and is read whole, the checker's canonical-form
// decision must be "written back, the document differs from the input"; every accepted document must be
// accepted again as written. The independent check, that every accepted event and sync answer validates
// against the published schema, replays the grown corpus after a run (scripts/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "chat/capture/coherence.hpp"
#include "chat/capture/sightings.hpp"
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

// Whether repeated member names are refused or not; the lint's verdict.
std::optional<Refusal> check_both_parsers_agree(std::string_view text, RepeatedNames names) {
    static morva::lint::LineChecker lenient(std::nullopt);
    static morva::lint::LineChecker strict(std::nullopt, RefusalWords::All, RepeatedNames::Refused);
    static morva::lint::LineChecker lenient_quiet(std::nullopt, RefusalWords::None);
    static morva::lint::LineChecker strict_quiet(std::nullopt, RefusalWords::None, RepeatedNames::Refused);
    auto lint = (names == RepeatedNames::Refused ? strict : lenient).check(text);
    const auto reader = morva::lint::check_line_with_reader(text, std::nullopt, names);
    if (lint != reader) {
        fail("the lint and the reader disagree", "lint: " + describe(lint) + "\nreader: " + describe(reader));
    }
    // Without words (--quiet), text that simdjson finds is not JSON is refused without the reader's parser; the
    // refusal's code, which --ignore reads, is the same.
    const auto quiet = (names == RepeatedNames::Refused ? strict_quiet : lenient_quiet).check(text);
    if (quiet.has_value() != lint.has_value() || (quiet && quiet->code != lint->code)) {
        fail("the verdict without words differs", describe(lint));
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
    // The place that the refusal carries is where a second look at the line finds it.
    auto unplaced = *refusal;
    unplaced.place.reset();
    if (location != morva::lint::locate_by_scan(text, unplaced)) fail("a place carried elsewhere", describe(refusal));
    const auto scanned = morva::lint::html::excerpt_of(text, unplaced);
    if (excerpt.text != scanned.text || excerpt.mark != scanned.mark) {
        fail("an excerpt marked elsewhere", describe(refusal));
    }
}

void require_a_message(const std::optional<Refusal>& refusal, const Json& input) {
    if (refusal && refusal->message.empty()) fail("a refusal without a message", input.dump());
}

// A document as read (`value`, once every step before the canonical form passed) and its refusal, if any:
// written back, it is the input exactly when the canonical-form check accepted it; accepted, it is accepted
// again as written.
template <class Write, class Reread>
void check_written_back(const Json& input, const std::optional<Json>& value, const std::optional<Refusal>& refusal,
                        std::string_view non_canonical, Write write, Reread reread) {
    require_a_message(refusal, input);
    if (!value) return;
    const Json written = write(*value);
    const bool changed = refusal && refusal->message == non_canonical;
    if (changed == morva::json::strictly_equal(written, input)) {
        fail("the canonical-form decision differs from writing back", input.dump());
    }
    if (refusal) return;
    const auto again = reread(written);
    if (!again || !morva::json::strictly_equal(*again, *value)) {
        fail("an accepted document is not accepted again as written", written.dump());
    }
}

void check_event_written_back(const Json& input) {
    const auto checked = check_event(input);
    std::optional<Json> value;
    if (checked.event) value = checked.event->value;
    const auto scope = checked.event ? checked.event->scope : ChatProtocolEvent::Scope::Run;
    check_written_back(
        input, value, checked.refusal, non_canonical_message(DocumentKind::Event),
        [&](const Json& read) { return write_chat_protocol_event({scope, read}); },
        [](const Json& written) {
            auto again = read_chat_protocol_event(written);
            return again.event ? std::optional<Json>(std::move(again.event->value)) : std::nullopt;
        });
}

void check_sync_written_back(DocumentKind kind, const Json& input) {
    const auto& type = kind == DocumentKind::SyncResult ? tables::ChatSyncResult : tables::ChatSyncRequest;
    const auto checked = check_sync(kind, input);
    check_written_back(
        input, checked.value, checked.refusal, non_canonical_message(kind),
        [&](const Json& read) { return write_value(type, read); },
        [&](const Json& written) {
            auto again = check_sync(kind, written);
            return again.refusal ? std::nullopt : std::move(again.value);
        });
}

// The sightings that the lint read of an accepted line, against those of the reader's tree.
void check_sightings(std::string_view text, const capture::LineRecord& tape) {
    Json value;
    if (morva::lint::parse_json(text, value)) fail("an accepted line is not JSON", std::string(text));
    capture::LineRecord tree;
    capture::record_document(kind_by_members(value), TreeView(value), tree);
    const auto same_run = [](const capture::RunSighting& a, const capture::RunSighting& b) {
        return std::tie(a.run_id, a.conversation, a.message, a.base_revision, a.has_event, a.seq, a.type,
                        a.digest, a.place.in, a.place.entry, a.place.event) ==
               std::tie(b.run_id, b.conversation, b.message, b.base_revision, b.has_event, b.seq, b.type,
                        b.digest, b.place.in, b.place.entry, b.place.event);
    };
    const auto runs = tape.runs(), tree_runs = tree.runs();
    const auto* conversation = tape.conversation();
    const auto* tree_conversation = tree.conversation();
    if (!std::equal(runs.begin(), runs.end(), tree_runs.begin(), tree_runs.end(), same_run) ||
        (conversation == nullptr) != (tree_conversation == nullptr) ||
        (conversation && std::tie(conversation->conversation_id, conversation->revision, conversation->type) !=
                             std::tie(tree_conversation->conversation_id, tree_conversation->revision,
                                      tree_conversation->type))) {
        fail("the two parsers' sightings differ", std::string(text));
    }
}

// The line's sightings fed to one state for the whole run, again and again under other run ids and sequence
// numbers, so that the least budget fills and forgetting runs, of runs' events and of records alike: the state
// never takes more than its budget, and a sighting forgets no more than the room it takes (a record and a
// block of eight events at most, each in the room of one item forgotten).
void feed_the_capture(const capture::LineRecord& record) {
    static capture::CaptureCoherence state(capture::kLeastBudget, RefusalWords::None);
    static std::uint64_t line = 0;
    capture::LineRecord copy;
    for (std::uint64_t round = 0; round < 1024; ++round) {
        copy.clear();
        for (const auto& seen : record.runs()) {
            auto& again = copy.add_run(seen.place);
            again = seen;
            again.run_id += std::to_string(round % 64);
            again.seq += round;
        }
        if (const auto* conversation = record.conversation()) {
            copy.set_conversation(conversation->conversation_id + std::to_string(round), conversation->revision,
                                  conversation->type);
        }
        const auto forgotten = state.forgotten();
        state.line(++line, copy);
        if (state.bytes() > capture::kLeastBudget) fail("the capture's state outgrew its budget", "");
        const std::uint64_t items = 2 * copy.runs().size() + (copy.conversation() ? 1 : 0);
        if (state.forgotten() - forgotten > 8 * items) fail("the capture's state forgot more than it made room for", "");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_located(text, check_both_parsers_agree(text, RepeatedNames::Allowed));
    check_located(text, check_both_parsers_agree(text, RepeatedNames::Refused));
    static morva::lint::LineChecker recorder(std::nullopt);
    capture::LineRecord record;
    if (!recorder.check(text, &record)) {
        check_sightings(text, record);
        feed_the_capture(record);
    }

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
