#include "lint/rules.hpp"

#include <algorithm>

#include "chat/protocol/capture_coherence.hpp"

namespace morva::lint {
namespace {

using Match = Rule::Match;

namespace capture = chat::protocol::capture;

// The messages' texts are the reader's and the capture's rules' (chat/protocol) and the line checker's; the tests
// check that every message they make finds its rule here. A message that none matches gets the last rule.
constexpr Rule kRules[] = {
    {"too-deep", "The line nests arrays and objects deeper than the lint reads.", Match::Start,
     "invalid JSON: nested deeper than "},
    {"invalid-json", "The line is not JSON.", Match::Start, "invalid JSON: "},
    {"line-too-long", "The line is longer than the lint reads.", Match::Start, "line longer than "},
    {"invalid-type", "A value is of a JSON type that its member does not take.", Match::Start, "invalid type: "},
    {"invalid-value", "A number is outside the range of its member's type.", Match::Start, "invalid value: "},
    {"unknown-variant", "A tag or an enumeration value is not one that the protocol lists.", Match::Start,
     "unknown variant "},
    {"missing-field", "A required member is missing.", Match::Start, "missing field "},
    {"unknown-field", "An object holds a member that its closed record does not list.", Match::Start,
     "unknown field "},
    {"version-mismatch", "The protocol version is not the one that the reader reads.", Match::Start,
     "chat protocol version mismatch"},
    {"scope-missing", "An event has no scope.", Match::Whole, "chat protocol scope is missing"},
    {"unknown-scope", "An event's scope is not one that the protocol lists.", Match::Whole,
     "unknown chat protocol scope"},
    {"invalid-run-scope", "An event read as a run's event has another scope.", Match::Whole, "invalid run scope"},
    {"invalid-conversation-scope", "An event read as a conversation's event has another scope.", Match::Whole,
     "invalid conversation scope"},
    {"non-canonical", "The document differs from what the writer writes back: a member that no table lists, or "
                      "a value written otherwise.",
     Match::End, " contains unknown or non-canonical fields"},
    {"run-named-twice", "A sync request names a run twice.", Match::Whole, "run named twice"},
    {"run-answered-twice", "A sync answer answers a run twice.", Match::Whole, "run answered twice"},
    {"run-missing-and-answered", "A sync answer says a run is missing and answers it.", Match::Whole,
     "run both missing and answered"},
    {"event-of-another-run", "A sync answer's event belongs to another run.", Match::Whole,
     "sync event belongs to another run"},
    {"events-out-of-order", "A sync answer's events are not in sequence order.", Match::Whole,
     "sync events out of sequence order"},
    {"event-outside-range", "A sync answer's event is outside the range it answers.", Match::Whole,
     "sync event outside the answered range"},
    {"snapshot-status-disagrees", "A snapshot's status and terminal state disagree.", Match::Whole,
     "snapshot status and terminal state disagree"},
    {"run-identity-changed", "A run's conversation, message or base revision differs from where it was first seen.",
     Match::Whole, capture::kIdentityChanged},
    {"sequence-number-reused", "Another event of the run was seen before with this sequence number.", Match::Whole,
     capture::kAnotherEvent},
    {"event-repeated", "A live event comes again.", Match::Whole, capture::kRepeated},
    {"sequence-number-goes-back", "A live event's sequence number is below the highest of its run so far.",
     Match::Whole, capture::kGoesBack},
    {"event-before-run-started", "An event's sequence number is below that of its run's start.", Match::Whole,
     capture::kBeforeStart},
    {"run-started-after-first-event", "A run starts at a sequence number above one of its events seen before.",
     Match::Whole, capture::kStartedLate},
    {"event-after-run-ended", "An event's sequence number is above that of its run's end.", Match::Whole,
     capture::kAfterEnd},
    {"run-ended-before-event", "A run ends at a sequence number below one of its events seen before.", Match::Whole,
     capture::kEndedEarly},
    {"conversation-revision-goes-back",
     "A conversation event's revision is below one established before for its conversation.", Match::Whole,
     capture::kRevisionGoesBack},
    {"refused", "The reader refuses the line.", Match::Start, ""},
};

// --ignore holds the rules' indexes in 64 bits.
static_assert(std::size(kRules) <= 64);

bool matches(const Rule& rule, std::string_view message) {
    switch (rule.match) {
        case Match::Whole: return message == rule.text;
        case Match::Start: return message.starts_with(rule.text);
        case Match::End: return message.ends_with(rule.text);
    }
    return false;
}

}  // namespace

std::span<const Rule> rules() { return kRules; }

std::size_t rule_index(std::string_view message) {
    const auto found = std::find_if(std::begin(kRules), std::end(kRules) - 1,
                                    [&](const Rule& rule) { return matches(rule, message); });
    return std::size_t(found - std::begin(kRules));
}

}  // namespace morva::lint
