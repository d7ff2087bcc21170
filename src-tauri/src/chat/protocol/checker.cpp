#include "chat/protocol/checker.hpp"

#include "chat/protocol/walk.hpp"

namespace morva::chat::protocol {

EventCheck check_event(const Json& input) {
    walk::Walk<TreeView> walk;
    Json value;
    EventCheck out{std::nullopt, walk.event(TreeView(input), &value)};
    if (walk.read()) out.event = ChatProtocolEvent{*walk.scope(), std::move(value)};
    return out;
}

std::optional<std::string> validate_envelope(const ChatProtocolEvent& event) {
    auto refusal = walk::Walk<TreeView>::envelope_refusal(event.scope, TreeView(event.value));
    if (!refusal) return std::nullopt;
    return std::move(refusal->message);
}

}  // namespace morva::chat::protocol
