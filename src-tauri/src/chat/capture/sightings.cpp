/*
 * Builds, once, what each member of the protocol's tables means to the sightings, and turns the
 * walk's variant choices into a record's sightings. built() first checks that each terminal state
 * of a snapshot matches the run event of the same tag. It then gives each table the walk reads a
 * TableRoles, found through by_table by the table's id, along with the run events' tag digests and
 * their start and end flags. Sightings::variant dispatches on the chosen union's type: it can tag
 * the sighting under way, keep a conversation event's tag, digest a nested union's position, or
 * open a sync range or snapshot sighting.
 */
#include "chat/capture/sightings.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol::capture {
namespace {

// Each member of the table by its name: the role that `named` gives it, or `others` for any it does not name.
template <class Named>
TableRoles roles_of(const walk::MemberIndex& index, Role others, Named named) {
    // Positions past the table's size keep the default Role::None from TableRoles' zeroed array.
    TableRoles roles;
    const auto& table = index.table();
    for (std::size_t position = 0; position < table.size(); ++position) {
        const auto name = table[position].name;
        roles.role[position] = named(name).value_or(others);
    }
    return roles;
}

// A snapshot's terminal state must digest as the run's event: the walk reads the snapshot's identity before its
// terminal state (in key order) and an event's envelope before its variant, and each terminal state's members
// are the event's of its tag, at the same positions.
void require_terminal_states_as_events(const sync::SyncWire& wire) {
    // The walk reads members in key order, so each identity name must compare below the terminal's
    // name for the snapshot's identity to be heard before its terminal state, as an event's
    // envelope is heard before its variant.
    for (const auto name : {wire.base_revision, wire.conversation_id, wire.message_id}) {
        if (!(name < wire.terminal)) throw std::logic_error("a snapshot's terminal state sorts before its identity");
    }
    const auto& events = tables::ChatRunEvent.variants;
    for (const auto& terminal : tables::ChatTerminalSnapshot.variants) {
        const auto event = std::find_if(events.begin(), events.end(),
                                        [&](const VariantDescriptor& variant) { return variant.tag == terminal.tag; });
        // Members are compared by name, position by position, and the counts must match. A value
        // member's mark is kValueMark plus its position, so a terminal state then digests exactly
        // as its run event does.
        const auto same = [](const MemberDescriptor& a, const MemberDescriptor& b) { return a.name == b.name; };
        if (event == events.end() || !std::equal(terminal.members.begin(), terminal.members.end(),
                                                 event->members.begin(), event->members.end(), same)) {
            throw std::logic_error("a terminal state is not the run event of its tag");
        }
    }
}

// One digest of the tag text per variant, in variant order, so that Sightings::variant can pick
// the entry by the index the walk reports.
std::vector<std::uint64_t> tag_digests(const TypeDescriptor& type) {
    std::vector<std::uint64_t> tags;
    for (const auto& variant : type.variants) tags.push_back(digest::of_text(variant.tag));
    return tags;
}

SightingTables built() {
    walk::build_lookups();
    const auto& wire = sync::sync_wire();
    require_terminal_states_as_events(wire);
    // A run's identity and its place, in its events and in its snapshots alike.
    using Named = std::optional<Role>;
    const auto identity = [&](std::string_view name) -> Named {
        if (name == wire.run_id) return Role::RunId;
        if (name == wire.seq) return Role::Seq;
        if (name == wire.conversation_id) return Role::ConversationId;
        if (name == wire.message_id) return Role::MessageId;
        if (name == wire.base_revision) return Role::BaseRevision;
        if (name == wire.last_seq) return Role::LastSeq;
        if (name == wire.terminal) return Role::Terminal;
        return std::nullopt;
    };
    const auto none = [](std::string_view) -> Named { return std::nullopt; };

    SightingTables known;
    // Each table that the sightings read, and its roles; the tables' lookups say which table a member is of.
    std::vector<std::pair<const walk::MemberIndex*, TableRoles>> read;
    const auto& run_envelope = walk::lookup_of(tables::ChatRunEventEnvelope).members;
    known.run_envelope = run_envelope.id();
    // These positions let scanned() read the run and seq from the envelope's scan before the walk
    // reaches those members.
    known.run_id_at = std::size_t(run_envelope.position(wire.run_id));
    known.seq_at = std::size_t(run_envelope.position(wire.seq));
    // Version and scope stay out of the digest, the identity members get their own roles, and
    // every other envelope member is part of the value.
    read.emplace_back(&run_envelope, roles_of(run_envelope, Role::Value, [&](std::string_view name) -> Named {
                          return name == kVersionMember || name == kScopeMember ? Role::None : identity(name);
                      }));
    for (const auto& variant : walk::lookup_of(tables::ChatRunEvent).variants) {
        read.emplace_back(&variant, roles_of(variant, Role::Value, none));
    }
    for (const auto& variant : walk::lookup_of(tables::ChatTerminalSnapshot).variants) {
        read.emplace_back(&variant, roles_of(variant, Role::Value, none));
    }
    const auto& snapshot = walk::lookup_of(tables::ChatRunSnapshot).members;
    // The snapshot itself reads only its identity, lastSeq and terminal, and leaves its other
    // members unread.
    read.emplace_back(&snapshot, roles_of(snapshot, Role::None, identity));
    const auto& conversation = walk::lookup_of(tables::ChatConversationEventEnvelope).members;
    read.emplace_back(&conversation, roles_of(conversation, Role::None, [&](std::string_view name) -> Named {
                          if (name == wire.conversation_id) return Role::ConversationOfEvent;
                          return name == wire.revision ? Named(Role::Revision) : std::nullopt;
                      }));
    // Only two entries of a sync answer are read: the events entry and the snapshot entry, at the
    // indexes the sync wire names.
    const auto& entries = walk::lookup_of(tables::ChatRunSync).variants;
    read.emplace_back(&entries[wire.events_entry],
                      roles_of(entries[wire.events_entry], Role::None, [&](std::string_view name) -> Named {
                          if (name == wire.run_id) return Role::RangeRunId;
                          if (name == wire.from_seq) return Role::RangeFrom;
                          return name == wire.through_seq ? Named(Role::RangeThrough) : std::nullopt;
                      }));
    read.emplace_back(&entries[wire.snapshot_entry],
                      roles_of(entries[wire.snapshot_entry], Role::None, [&](std::string_view name) -> Named {
                          return name == wire.snapshot ? Named(Role::SnapshotRead) : std::nullopt;
                      }));

    // by_table keeps pointers into roles, so reserving read.size() keeps emplace_back from
    // reallocating and leaving the earlier pointers dangling.
    known.roles.reserve(read.size());
    // A table that no sighting reads stays nullptr, and Sightings::member treats its members as
    // Value.
    known.by_table.assign(walk::table_count(), nullptr);
    for (const auto& [index, roles] : read) known.by_table[index->id()] = &known.roles.emplace_back(roles);

    const auto& run_events = tables::ChatRunEvent;
    known.run_tags = tag_digests(run_events);
    known.terminal_tags = tag_digests(tables::ChatTerminalSnapshot);
    for (const auto& variant : run_events.variants) {
        const auto& ends = wire.terminal_tags;
        // ends_run and run_started are kept by variant index, matching the index that variant()
        // receives; run_started stays 0 when no tag matches.
        known.ends_run.push_back(std::find(ends.begin(), ends.end(), variant.tag) != ends.end());
        if (variant.tag == wire.run_started) known.run_started = std::size_t(&variant - run_events.variants.data());
    }
    return known;
}

}  // namespace

const SightingTables& sighting_tables() {
    // A function-local static is built once, on the first call, and a logic_error from the check
    // reaches that caller.
    static const SightingTables tables = built();
    return tables;
}

void Sightings::variant(const TypeDescriptor& type, std::size_t index) {
    // Types are told apart by address. The run event comes before the recording_ test because
    // event() has already set recording_ when the run event's variant is heard.
    if (&type == &tables::ChatRunEvent) {
        seen_->type = type.variants[index].tag;
        seen_->starts_run = index == tables_.run_started;
        seen_->ends_run = tables_.ends_run[index];
        value_.add_digest(kTagMark, tables_.run_tags[index]);
    } else if (&type == &tables::ChatTerminalSnapshot) {
        // A terminal state starts recording. The snapshot's Terminal member stops it once read,
        // and SnapshotRead then takes the digest. Both tag tables digest the tag text, so a
        // terminal state's tag digests like its run event's.
        recording_ = true;
        seen_->has_event = true;
        seen_->ends_run = true;
        seen_->type = type.variants[index].tag;
        value_.add_digest(kTagMark, tables_.terminal_tags[index]);
    } else if (&type == &tables::ChatConversationEvent) {
        conversation_type_ = type.variants[index].tag;
    } else if (recording_) {
        // Any other union within a recorded value adds only its variant position to the digest.
        value_.add_digest(kTagMark, index);  // a union within the value: of its own type, known by position
    } else if (&type == &tables::ChatRunSync) {
        // entries_ counts every entry, so entry_ is the index among all entries. For example, an
        // events entry followed by a snapshot entry gives entry_ 0 and then 1.
        entry_ = entries_++;
        in_events_entry_ = index == sync::sync_wire().events_entry;
        if (in_events_entry_) {
            event_ = 0;
            // The range starts empty, and the entry's Range roles fill in its run, from and
            // through.
            out_.ranges.push_back({entry_, {}, 0, 0});
            return;
        }
        // Any other entry is read as a snapshot: a sighting without an event until its terminal
        // state's variant sets has_event.
        seen_ = &out_.add_run({Place::In::Snapshot, entry_, 0});
        seen_->has_event = false;
        value_.clear();
    }
}

}  // namespace morva::chat::protocol::capture
