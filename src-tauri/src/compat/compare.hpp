// What changed on the wire between two versions of a schema document, which side each change breaks, and a
// document that shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compat/schema.hpp"

namespace morva::compat {

// backward: a document that the old version accepts is refused by the new one; forward: the other way round;
// meaning: both accept the same documents, but read one differently (a default that a left-out member takes).
enum class Direction { backward, forward, both, meaning };

std::string_view direction_name(Direction direction);

struct Finding {
    std::string rule;
    Direction direction = Direction::both;
    std::string pointer;             // the place in the new document
    std::string message;
    std::vector<std::string> wires;  // the places on the wire, in words, each path that reaches it
    std::optional<json::Json> witness;     // proven: accepted by `accepted_by`, refused by the other version
    Side accepted_by = Side::new_version;  // the version that accepts the witness
    bool unproven = false;                 // a change of the wire without a witness that the check proved
};

// What a document is, in words, for the wire paths: "event", "sync answer".
struct Comparison {
    const Document& old_document;
    const Document& new_document;
    std::string noun;
};

// The findings, in the order of the documents' members; nothing when the wire is the same. The protocol version
// is compared by the caller.
std::vector<Finding> compare(const Comparison& comparison);

}  // namespace morva::compat
