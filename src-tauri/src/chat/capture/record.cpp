#include "chat/capture/record.hpp"

#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol::capture {

std::string Place::pointer() const {
    if (in == In::Line) return walk::kRoot.pointer();
    // Each place links to the one that holds it: they live here, on the stack.
    const auto& wire = sync::sync_wire();
    const auto runs_at = walk::kRoot.member(wire.runs);
    const auto entry_at = runs_at.element(entry);
    if (in == In::Snapshot) return entry_at.member(wire.snapshot).pointer();
    const auto events_at = entry_at.member(wire.events);
    return events_at.element(event).pointer();
}

std::string Place::pointer(std::string_view member) const {
    std::string out = pointer();
    out += '/';
    walk::append_pointer_token(out, member);
    return out;
}

}  // namespace morva::chat::protocol::capture
