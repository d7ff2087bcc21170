// What a document shows of the capture (its sightings), heard from the walk that checks it: the walk says which
// member of which table it has read and which variant a tag chose, so nothing here reads a name or walks the
// document again. What each member of the tables is to the sightings is found once, from the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chat/capture/digest.hpp"
#include "chat/capture/record.hpp"
#include "chat/protocol/json_view.hpp"
#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/name_lookup.hpp"
#include "chat/protocol/sync.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol::capture {

// What a member of a table is to the sightings.
enum class Role : std::uint8_t {
    None,  // not read: the version, the scope, a snapshot's state
    Value,  // part of the event's value, and so of its digest
    RunId,
    Seq,
    // The run's identity, part of the event's value too.
    ConversationId,
    MessageId,
    BaseRevision,
    ConversationOfEvent,  // a conversation event's
    Revision,             // a conversation event's
    LastSeq,              // a snapshot's: the sequence number of its terminal state
    Terminal,             // a snapshot's terminal state, once read
    SnapshotRead,         // a sync answer's snapshot entry, once its snapshot is read
    RangeRunId,           // an events entry's run and range
    RangeFrom,
    RangeThrough,
};

// The roles of one table's members by position.
struct TableRoles {
    Role role[walk::kMaxMembers] = {};
};

// What the sightings know of the tables, built on the first call: the roles of each table that the walk reads,
// by MemberIndex::id() (nullptr for a table that no sighting reads), and the digests of the run events' tags.
struct SightingTables {
    std::vector<TableRoles> roles;
    std::vector<const TableRoles*> by_table;
    std::vector<std::uint64_t> run_tags;     // by variant
    std::vector<std::uint64_t> terminal_tags;  // by variant
    std::vector<bool> ends_run;              // by run event variant
    std::size_t run_started = 0;             // the run event variant that starts a run
    std::size_t run_envelope = 0;            // the run events' envelope (its MemberIndex::id())
    std::size_t run_id_at = 0, seq_at = 0;   // and the positions of its run and number
};
const SightingTables& sighting_tables();

// The walk's listener that writes a document's sightings into a record. Of an accepted document the record is
// whole; of a refused one, it holds what the walk read before it refused.
class Sightings : public walk::Quiet {
public:
    explicit Sightings(LineRecord& out) : out_(out), tables_(sighting_tables()) { out_.clear(); }

    void event(ChatProtocolEvent::Scope scope) {
        conversation_ = scope == ChatProtocolEvent::Scope::Conversation;
        if (conversation_) return;
        seen_ = &out_.add_run(in_events_entry_ ? Place{Place::In::SyncEvent, entry_, event_++} : Place{});
        value_.clear();
        recording_ = true;
    }
    void event_end() {
        recording_ = false;
        if (conversation_) {
            out_.set_conversation(conversation_id_, revision_, conversation_type_);
            conversation_ = false;
            return;
        }
        seen_->digest = value_.digest();
    }
    void open() {
        if (recording_) value_.open();
    }
    void variant(const TypeDescriptor& type, std::size_t index);

    template <JsonView View>
    void member(const walk::MemberIndex& table, std::size_t position, const View& value) {
        const TableRoles* roles = tables_.by_table[table.id()];
        // The members of a table that no sighting reads are parts of an event's value, when in one.
        const Role role = roles ? roles->role[position] : Role::Value;
        switch (role) {
            case Role::None: return;
            case Role::Value:
                if (!recording_) return;
                break;
            case Role::RunId: seen_->run_id = value.string(); return;
            case Role::Seq: seen_->seq = value.unsigned_number(); return;
            case Role::ConversationId: seen_->conversation = Id::of(value.string()); break;
            case Role::MessageId: seen_->message = Id::of(value.string()); break;
            case Role::BaseRevision: seen_->base_revision = value.unsigned_number(); break;
            case Role::ConversationOfEvent: conversation_id_ = value.string(); return;
            case Role::Revision: revision_ = value.unsigned_number(); return;
            case Role::LastSeq: seen_->seq = value.unsigned_number(); return;
            case Role::Terminal: recording_ = false; return;
            case Role::SnapshotRead:
                if (seen_->has_event) seen_->digest = value_.digest();
                return;
            case Role::RangeRunId: out_.ranges.back().run_id = value.string(); return;
            case Role::RangeFrom: out_.ranges.back().from = value.unsigned_number(); return;
            case Role::RangeThrough: out_.ranges.back().through = value.unsigned_number(); return;
        }
        // An event's members, and a snapshot's terminal state with the snapshot's identity, are heard in one
        // order: the identity, the tag, the variant's members (sighting_tables() checks it).
        const auto mark = role == Role::Value ? std::uint8_t(kValueMark + position) : std::uint8_t(role);
        part(mark, table.table()[position].kind, value);
    }
    // A run event's run and number, as soon as its envelope is scanned: a refused event is placed by them even
    // when the walk refuses it before it reads them.
    template <class Scan>
    void scanned(const walk::MemberIndex& table, const Scan& scan) {
        if (table.id() != tables_.run_envelope) return;
        if (scan.has(tables_.run_id_at) && scan.value(tables_.run_id_at).kind() == JsonKind::String) {
            seen_->run_id = scan.value(tables_.run_id_at).string();
            seen_->run_id_read = true;
        }
        if (scan.has(tables_.seq_at) && scan.value(tables_.seq_at).kind() == JsonKind::Unsigned) {
            seen_->seq = scan.value(tables_.seq_at).unsigned_number();
            seen_->seq_read = true;
        }
    }
    template <JsonView View>
    void element(const ValueKind& kind, const View& value) {
        if (recording_) part(kElementMark, {.scalar = kind.scalar, .type = kind.type}, value);
    }

    // Marks of the parts of an event's value: a member of the identity by its role, a tag, an element, a member
    // of a table by its position.
    static constexpr std::uint8_t kTagMark = 32;
    static constexpr std::uint8_t kElementMark = 33;
    static constexpr std::uint8_t kValueMark = 64;

private:
    // A value of the kind: one that the walk read into (an object or array of the tables) is closed here, after
    // its parts; a free JSON value or a scalar is added whole.
    template <JsonView View>
    void part(std::uint8_t mark, const ValueKind& kind, const View& value) {
        const auto read = value.kind();
        const bool read_into = kind.array ? read == JsonKind::Array
                                          : read == JsonKind::Object && kind.scalar != Scalar::JsonValue;
        if (read_into) {
            value_.close(mark);
        } else {
            value_.add(mark, value);
        }
    }

    LineRecord& out_;
    const SightingTables& tables_;
    RunSighting* seen_ = nullptr;
    digest::Sequence value_;
    bool conversation_ = false;
    bool recording_ = false;  // within an event's value, or a snapshot's terminal state
    std::string_view conversation_id_, conversation_type_;
    std::uint64_t revision_ = 0;
    // Within a sync answer: the entry under way, and its next event.
    bool in_events_entry_ = false;
    std::uint32_t entry_ = 0, event_ = 0;
    std::uint32_t entries_ = 0;
};

// The sightings of a document of the kind, as the walk that checks it hears them.
template <JsonView View>
void record_document(DocumentKind kind, const View& root, LineRecord& out) {
    Sightings sightings(out);
    sync::check_document(kind, root, nullptr, RefusalWords::None, &sightings);
}

}  // namespace morva::chat::protocol::capture
