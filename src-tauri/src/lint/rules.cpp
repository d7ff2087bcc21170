#include "lint/rules.hpp"

namespace morva::lint {
namespace {

using Code = RefusalCode;

constexpr Rule kRules[] = {
    {Code::TooDeep, "too-deep", "The line nests arrays and objects deeper than the lint reads."},
    {Code::InvalidJson, "invalid-json", "The line is not JSON."},
    {Code::LineTooLong, "line-too-long", "The line is longer than the lint reads."},
    {Code::InvalidType, "invalid-type", "A value is of a JSON type that its member does not take."},
    {Code::InvalidValue, "invalid-value", "A number is outside the range of its member's type."},
    {Code::UnknownVariant, "unknown-variant", "A tag or an enumeration value is not one that the protocol lists."},
    {Code::MissingField, "missing-field", "A required member is missing."},
    {Code::UnknownField, "unknown-field", "An object holds a member that its closed record does not list."},
    {Code::VersionMismatch, "version-mismatch", "The protocol version is not the one that the reader reads."},
    {Code::ScopeMissing, "scope-missing", "An event has no scope."},
    {Code::UnknownScope, "unknown-scope", "An event's scope is not one that the protocol lists."},
    {Code::InvalidRunScope, "invalid-run-scope", "An event read as a run's event has another scope."},
    {Code::InvalidConversationScope, "invalid-conversation-scope",
     "An event read as a conversation's event has another scope."},
    {Code::NonCanonical, "non-canonical",
     "The document differs from what the writer writes back: a member that no table lists, or a value written "
     "otherwise."},
    {Code::RunNamedTwice, "run-named-twice", "A sync request names a run twice."},
    {Code::RunAnsweredTwice, "run-answered-twice", "A sync answer answers a run twice."},
    {Code::RunMissingAndAnswered, "run-missing-and-answered", "A sync answer says a run is missing and answers it."},
    {Code::EventOfAnotherRun, "event-of-another-run", "A sync answer's event belongs to another run."},
    {Code::EventsOutOfOrder, "events-out-of-order", "A sync answer's events are not in sequence order."},
    {Code::EventOutsideRange, "event-outside-range", "A sync answer's event is outside the range it answers."},
    {Code::SnapshotStatusDisagrees, "snapshot-status-disagrees", "A snapshot's status and terminal state disagree."},
    {Code::RunIdentityChanged, "run-identity-changed",
     "A run's conversation, message or base revision differs from where it was first seen."},
    {Code::SequenceNumberReused, "sequence-number-reused",
     "Another event of the run was seen before with this sequence number."},
    {Code::EventRepeated, "event-repeated", "A live event comes again."},
    {Code::SequenceNumberGoesBack, "sequence-number-goes-back",
     "A live event's sequence number is below the highest of its run so far."},
    {Code::EventBeforeRunStarted, "event-before-run-started",
     "An event's sequence number is below that of its run's start."},
    {Code::RunStartedAfterFirstEvent, "run-started-after-first-event",
     "A run starts at a sequence number above one of its events seen before."},
    {Code::EventAfterRunEnded, "event-after-run-ended", "An event's sequence number is above that of its run's end."},
    {Code::RunEndedBeforeEvent, "run-ended-before-event",
     "A run ends at a sequence number below one of its events seen before."},
    {Code::ConversationRevisionGoesBack, "conversation-revision-goes-back",
     "A conversation event's revision is below one established before for its conversation."},
    // Last but one, so that the rules before it keep their indexes.
    {Code::RepeatedMember, "repeated-member", "An object names a member more than once."},
    {Code::Refused, "refused", "The reader refuses the line."},
};

// Each code's rule is at the code's index: one rule for each code.
constexpr bool indexed_by_code() {
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
        if (rule_index(kRules[i].code) != i) return false;
    }
    return std::size(kRules) == rule_index(Code::Refused) + 1;
}
static_assert(indexed_by_code());

// --ignore holds the rules' indexes in 64 bits.
static_assert(std::size(kRules) <= 64);

}  // namespace

std::span<const Rule> rules() { return kRules; }

}  // namespace morva::lint
