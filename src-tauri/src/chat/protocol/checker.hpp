// The acceptance rules of a protocol event, written once over a view of a parsed JSON value: the reader
// runs them over nlohmann's tree and builds the event on the way, the lint over simdjson's DOM.
#pragma once

#include <optional>

#include "chat/protocol/refusal.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol {

// The verdict on a tree. `event` is the event as read once every step before the canonical-form check has
// passed, so that it is there even when that check refuses it.
struct EventCheck {
    std::optional<ChatProtocolEvent> event;
    std::optional<Refusal> refusal;
};
EventCheck check_event(const json::Json& input);

}  // namespace morva::chat::protocol
