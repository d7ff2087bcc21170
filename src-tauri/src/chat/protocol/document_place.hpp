// Where a refusal's place stands in the text that simdjson parsed, found from the parse itself.
#pragma once

#include <simdjson.h>

#include <string_view>

#include "chat/protocol/refusal.hpp"

namespace morva::chat::protocol {

// The bytes of `text` that the refusal's pointer names in the document that `parser` holds from it (see
// Refusal::place): the pointer is followed on the tape, and the tape's entries are placed by the offsets of the
// structural characters that the parse's first stage kept. Each value of the tape stands at one of those, in
// order, and only ':' and ',' stand at none, so no byte of the text is read but those and the white space that
// ends a scalar. A name that repeats is its last copy, the one the walk read; for a repeated member refused as
// such, the first repeat in document order (each step takes the first copy and the last step the second). A
// step that the document does not have ends at the value it would step into.
Span place_in_parse(const simdjson::dom::parser& parser, std::string_view text, const Refusal& refusal);

}  // namespace morva::chat::protocol
