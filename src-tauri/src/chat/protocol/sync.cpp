#include "chat/protocol/sync.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace morva::chat::protocol::sync {
namespace {

[[noreturn]] void broken(std::string_view what) {
    throw std::logic_error("the sync tables break an agreement rule: " + std::string(what));
}

bool same_kind(const ValueKind& a, const ValueKind& b) {
    return a.scalar == b.scalar && a.type == b.type && a.array == b.array;
}

// The table's name for the member that the rules read as `name`: there, required and of `kind`.
std::string_view member(const std::vector<MemberDescriptor>& table, std::string_view name, ValueKind kind) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const MemberDescriptor& member) { return member.name == name; });
    if (found == table.end() || found->presence != Presence::Required || !same_kind(found->kind, kind)) {
        broken(name);
    }
    return found->name;
}

// The position of the run entry's variant that lists `name`.
std::size_t entry_with(std::string_view name) {
    const auto& variants = tables::ChatRunSync.variants;
    for (std::size_t position = 0; position < variants.size(); ++position) {
        for (const auto& member : variants[position].members) {
            if (member.name == name) return position;
        }
    }
    broken(name);
}

SyncWire built() {
    using namespace tables;
    const auto text = kind(Scalar::String);
    const auto number = kind(Scalar::U64);
    SyncWire wire;
    wire.runs = member(tables::ChatSyncResult.members, "runs", array_of(ChatRunSync));
    wire.missing_run_ids = member(tables::ChatSyncResult.members, "missingRunIds", array_of(Scalar::String));
    wire.cursors = member(tables::ChatSyncRequest.members, "cursors", array_of(ChatRunCursor));
    wire.run_id = member(ChatRunCursor.members, "runId", text);
    wire.seq = member(ChatRunEventEnvelope.members, "seq", number);
    member(ChatRunEventEnvelope.members, wire.run_id, text);
    member(ChatRunSnapshot.members, wire.run_id, text);

    wire.events_entry = entry_with("events");
    wire.snapshot_entry = entry_with("snapshot");
    if (ChatRunSync.variants.size() != 2 || wire.events_entry == wire.snapshot_entry) broken("a run entry's kinds");
    const auto& events = ChatRunSync.variants[wire.events_entry].members;
    member(events, wire.run_id, text);
    wire.from_seq = member(events, "fromSeq", number);
    wire.through_seq = member(events, "throughSeq", number);
    wire.events = member(events, "events", array_of(ChatRunEventEnvelope));
    wire.snapshot = member(ChatRunSync.variants[wire.snapshot_entry].members, "snapshot", kind(ChatRunSnapshot));

    wire.status = member(ChatRunSnapshot.members, "status", kind(ChatRunStatus));
    // Null while the run runs: the walk refuses it left out, so it is there too.
    const auto terminal = std::find_if(ChatRunSnapshot.members.begin(), ChatRunSnapshot.members.end(),
                                       [](const MemberDescriptor& member) { return member.name == "terminal"; });
    if (terminal == ChatRunSnapshot.members.end() || terminal->presence != Presence::Nullable ||
        !same_kind(terminal->kind, kind(ChatTerminalSnapshot))) {
        broken("terminal");
    }
    wire.terminal = terminal->name;
    wire.terminal_tag_key = ChatTerminalSnapshot.tag_key;
    // The first status is the running one; each other has the terminal state of its own name.
    const auto& statuses = ChatRunStatus.values;
    const auto& ends = ChatTerminalSnapshot.variants;
    if (statuses.size() != ends.size() + 1) broken("a terminal state for each status of an ended run");
    wire.terminal_tags.push_back({});
    for (std::size_t end = 0; end < ends.size(); ++end) {
        if (!ends[end].tag.ends_with(statuses[end + 1])) broken(ends[end].tag);
        wire.terminal_tags.push_back(ends[end].tag);
    }

    // A run's identity, in its events' envelope and in its snapshot alike.
    for (const auto* identity : {&ChatRunEventEnvelope.members, &ChatRunSnapshot.members}) {
        wire.conversation_id = member(*identity, "conversationId", text);
        wire.message_id = member(*identity, "messageId", text);
        wire.base_revision = member(*identity, "baseRevision", number);
    }
    member(ChatConversationEventEnvelope.members, wire.conversation_id, text);
    wire.revision = member(ChatConversationEventEnvelope.members, "revision", number);
    wire.last_seq = member(ChatRunSnapshot.members, "lastSeq", number);
    // The event that starts a run is a run event that no snapshot's terminal state is.
    const auto& run_events = ChatRunEvent.variants;
    const auto started = std::find_if(run_events.begin(), run_events.end(),
                                      [](const VariantDescriptor& variant) { return variant.tag == "run_started"; });
    if (started == run_events.end()) broken("run_started");
    wire.run_started = started->tag;
    return wire;
}

}  // namespace

const SyncWire& sync_wire() {
    static const SyncWire wire = built();
    return wire;
}

}  // namespace morva::chat::protocol::sync
