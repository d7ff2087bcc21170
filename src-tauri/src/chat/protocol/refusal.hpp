// Why the protocol's checker refuses a document: an event, a sync answer or a sync request.
#pragma once

#include <cstdint>
#include <string>

namespace morva::chat::protocol {

// What kind of refusal it is, set where it is made, next to its message, whatever words are asked for: the lint
// files, counts and ignores refusals by it. One for each of the lint's rules, in the order of its table.
enum class RefusalCode : std::uint8_t {
    TooDeep,
    InvalidJson,
    LineTooLong,
    InvalidType,
    InvalidValue,
    UnknownVariant,
    MissingField,
    UnknownField,
    VersionMismatch,
    ScopeMissing,
    UnknownScope,
    InvalidRunScope,
    InvalidConversationScope,
    NonCanonical,
    // A sync request's or answer's parts disagree.
    RunNamedTwice,
    RunAnsweredTwice,
    RunMissingAndAnswered,
    EventOfAnotherRun,
    EventsOutOfOrder,
    EventOutsideRange,
    SnapshotStatusDisagrees,
    // The findings of a capture's coherence.
    RunIdentityChanged,
    SequenceNumberReused,
    EventRepeated,
    SequenceNumberGoesBack,
    EventBeforeRunStarted,
    RunStartedAfterFirstEvent,
    EventAfterRunEnded,
    RunEndedBeforeEvent,
    ConversationRevisionGoesBack,
    RepeatedMember,
    Refused,  // of no kind above
};

// The reader's message, and a JSON Pointer to the member or element it is about (for a missing member, where
// it should be); the empty pointer is the whole document. A text refused before it is read as a document (not
// JSON, too deep, too long) has no place.
struct Refusal {
    std::string message;
    std::string pointer;
    // Why the canonical form differs at the pointer, for that refusal: "missing; the writer writes it as null",
    // and so on.
    std::string reason = {};
    // The expected name that an unknown name nearly is (a tag, a value, a member, the scope).
    std::string hint = {};
    // False for a text refused before it is read as a document (not JSON, too deep, too long).
    bool placed = true;
    RefusalCode code = RefusalCode::Refused;
    // For a missing member (the hint): the member of the same object, unknown to its table, whose name nearly is
    // the missing one's, as the document spells it.
    std::string misspelt = {};

    bool operator==(const Refusal&) const = default;
};

// How much of a refusal the checker puts in words: nothing (the verdict alone, with an empty message and
// pointer), the message and the pointer, or everything (with the reason and the hint). The verdict is the same
// whatever is asked; the words are most of what a refused document costs.
enum class RefusalWords : std::uint8_t { None, MessageAndPointer, All };

}  // namespace morva::chat::protocol
