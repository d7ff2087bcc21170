// Why the protocol's checker refuses a document: an event, a sync answer or a sync request.
#pragma once

#include <cstdint>
#include <string>

namespace morva::chat::protocol {

// The reader's message, and a JSON Pointer to the member or element it is about (for a missing member, where
// it should be); the empty pointer is the whole document. A text refused before it is read as a document (not
// JSON, too deep, too long) has no place.
struct Refusal {
    std::string message;
    std::string pointer;
    // Why the canonical form differs at the pointer, for that refusal: "left out; written as null", and so on.
    std::string reason = {};
    // The expected name that an unknown name nearly is (a tag, a value, a member, the scope).
    std::string hint = {};
    // False for a text refused before it is read as a document (not JSON, too deep, too long).
    bool placed = true;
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
