// The sync documents' own steps, over any JsonView: the tables' rules come from the walk, then what an answer
// or a request must hold beyond its tables (the agreement of its parts). checker.cpp and document_checker.cpp
// run them over the two parsers' documents.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <type_traits>
#include <utility>
#include <vector>

#include "chat/protocol/keyed_hash.hpp"
#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/walk.hpp"

namespace morva::chat::protocol::sync {

// The wire names and tags that the agreement rules and the choice of a document's kind read, taken from the
// tables (sync.cpp). Building them checks what the rules assume: that each member is required and of the kind
// read, so that after the walk it is there; that a run entry is of one of two kinds; and that each status but
// the first has its terminal state.
struct SyncWire {
    std::string_view runs, missing_run_ids;  // an answer's
    std::string_view cursors;                // a request's
    std::string_view run_id;                 // a cursor's, a run entry's, a snapshot's and an event's
    std::string_view seq;                    // an event's
    std::size_t events_entry = 0;            // the run entries' variants by position: a run's events
    std::size_t snapshot_entry = 0;          // or its snapshot
    std::string_view from_seq, through_seq, events;  // an events entry's
    std::string_view snapshot;                       // a snapshot entry's
    std::string_view status, terminal;               // a snapshot's
    std::string_view terminal_tag_key;
    std::vector<std::string_view> terminal_tags;  // by the position of a run's status; empty while it runs
    // What a capture's sightings read besides: a run's identity (its envelope's and its snapshot's), a
    // snapshot's sequence number, a conversation event's revision, and the tag of the event that starts a run.
    std::string_view conversation_id, message_id, base_revision, last_seq, revision;
    std::string_view run_started;
};

// Built on the first call; throws std::logic_error when the tables break what the rules assume.
const SyncWire& sync_wire();

// Runs over an answer or a request that the walk has read: every member that the rules look at is there, of
// its table's kind (sync_wire() checks the tables for it).
template <JsonView View>
class Agreement {
public:
    explicit Agreement(RefusalWords words) : words_(words) {}

    // Why the answer's parts disagree, if they do.
    std::optional<Refusal> answer(const View& answer) {
        member(answer, wire_.missing_run_ids).elements([&](std::size_t, const View& id) {
            missing_.insert(id.string());
            return true;
        });
        const auto runs_at = walk::kRoot.member(wire_.runs);
        const auto& entry_kinds = walk::lookup_of(tables::ChatRunSync).names;
        member(answer, wire_.runs).elements([&](std::size_t index, const View& entry) {
            const auto entry_at = runs_at.element(index);
            const auto kind = std::size_t(entry_kinds.position(member(entry, tables::ChatRunSync.tag_key).string()));
            if (kind == wire_.events_entry) return events(entry, entry_at);
            return snapshot(member(entry, wire_.snapshot), entry_at.member(wire_.snapshot));
        });
        return std::move(refusal_);
    }

    // Why the request's parts disagree, if they do.
    std::optional<Refusal> request(const View& request) {
        const auto cursors_at = walk::kRoot.member(wire_.cursors);
        member(request, wire_.cursors).elements([&](std::size_t index, const View& cursor) {
            const auto cursor_at = cursors_at.element(index);
            return answered_.insert(member(cursor, wire_.run_id).string()).second ||
                   refuse(RefusalCode::RunNamedTwice, "run named twice", cursor_at.member(wire_.run_id));
        });
        return std::move(refusal_);
    }

private:
    static View member(const View& object, std::string_view name) { return *object.find(name); }

    // An event's run and sequence number, in one pass over its members (the last value of a repeated key, as
    // find).
    std::pair<View, View> run_and_seq(const View& event) const {
        std::optional<View> run, seq;
        event.members([&](std::string_view key, const View& value) {
            if (key == wire_.run_id) run = value;
            if (key == wire_.seq) seq = value;
            return true;
        });
        return {*run, *seq};
    }

    bool refuse(RefusalCode code, std::string_view message, const walk::Path& at) {
        refusal_ = walk::worded(words_, code, at, [&] { return std::string(message); });
        return false;
    }

    // The run of an entry, once: not answered before, and not listed as missing.
    bool run(std::string_view id, const walk::Path& at) {
        if (!answered_.insert(id).second) return refuse(RefusalCode::RunAnsweredTwice, "run answered twice", at);
        if (missing_.contains(id)) {
            return refuse(RefusalCode::RunMissingAndAnswered, "run both missing and answered", at);
        }
        return true;
    }

    // The events belong to the entry's run and come in sequence order within the answered range.
    bool events(const View& entry, const walk::Path& at) {
        const auto id = member(entry, wire_.run_id).string();
        if (!run(id, at.member(wire_.run_id))) return false;
        const auto from = member(entry, wire_.from_seq).unsigned_number();
        const auto through = member(entry, wire_.through_seq).unsigned_number();
        const auto events_at = at.member(wire_.events);
        std::optional<std::uint64_t> previous;
        return member(entry, wire_.events).elements([&](std::size_t index, const View& event) {
            const auto event_at = events_at.element(index);
            const auto [event_run, event_seq] = run_and_seq(event);
            if (event_run.string() != id) {
                return refuse(RefusalCode::EventOfAnotherRun, "sync event belongs to another run",
                              event_at.member(wire_.run_id));
            }
            const auto seq = event_seq.unsigned_number();
            const auto seq_at = event_at.member(wire_.seq);
            if (previous && seq <= *previous) {
                return refuse(RefusalCode::EventsOutOfOrder, "sync events out of sequence order", seq_at);
            }
            if (seq < from || seq > through) {
                return refuse(RefusalCode::EventOutsideRange, "sync event outside the answered range", seq_at);
            }
            previous = seq;
            return true;
        });
    }

    // A snapshot's terminal state is there once the run has ended, and says how it ended.
    bool snapshot(const View& snapshot, const walk::Path& at) {
        if (!run(member(snapshot, wire_.run_id).string(), at.member(wire_.run_id))) return false;
        const auto terminal = snapshot.find(wire_.terminal);
        const auto ended = terminal && terminal->kind() == JsonKind::Object;
        const auto expected = terminal_tag(member(snapshot, wire_.status).string());
        if (ended ? expected == member(*terminal, wire_.terminal_tag_key).string() : expected.empty()) return true;
        return refuse(RefusalCode::SnapshotStatusDisagrees, "snapshot status and terminal state disagree",
                      at.member(wire_.terminal));
    }

    // The tag of the terminal state that a run's status calls for; none while it runs.
    std::string_view terminal_tag(std::string_view status) const {
        return wire_.terminal_tags[walk::lookup_of(tables::ChatRunStatus).names.position(status)];
    }

    const SyncWire& wire_ = sync_wire();
    RefusalWords words_;
    std::unordered_set<std::string_view, keyed::TextHash> missing_;
    std::unordered_set<std::string_view, keyed::TextHash> answered_;
    std::optional<Refusal> refusal_;
};

// A sync answer or request (`kind`) read by `walk`, then checked for the agreement of its parts; `out`, when
// given, receives the value as read.
template <JsonView View, class Listener>
std::optional<Refusal> refusal_of(walk::Walk<View, Listener>& walk, DocumentKind kind, const View& root, Json* out) {
    const bool answer = kind == DocumentKind::SyncResult;
    const auto& type = answer ? tables::ChatSyncResult : tables::ChatSyncRequest;
    if (auto refusal = walk.record(type, root, non_canonical_message(kind), out)) {
        return refusal;
    }
    Agreement<View> agreement(walk.words());
    return answer ? agreement.answer(root) : agreement.request(root);
}

// Any document of the wire, by its kind, its refusal in the words asked for; `out` as above. The listener, when
// given, hears the walk (walk::Quiet).
template <JsonView View, class Listener = walk::Quiet>
std::optional<Refusal> check_document(DocumentKind kind, const View& root, Json* out = nullptr,
                                      RefusalWords words = RefusalWords::All, Listener* listener = nullptr) {
    auto walk = [&] {
        if constexpr (std::is_same_v<Listener, walk::Quiet>) {
            return walk::Walk<View>(words);
        } else {
            return walk::Walk<View, Listener>(words, *listener);
        }
    }();
    if (kind == DocumentKind::Event) return walk.event(root, out);
    return refusal_of(walk, kind, root, out);
}

// See the declaration in checker.hpp.
template <JsonView View>
DocumentKind kind_by_members(const View& root) {
    if (root.kind() != JsonKind::Object) return DocumentKind::Event;
    // One look at the root's names, ended by the scope, which says an event whatever else is there.
    const auto& wire = sync_wire();
    bool scope = false, answer = false, request = false;
    root.members([&](std::string_view name, const View&) {
        scope = name == kScopeMember;
        answer = answer || name == wire.runs || name == wire.missing_run_ids;
        request = request || name == wire.cursors;
        return !scope;
    });
    if (scope) return DocumentKind::Event;
    if (answer) return DocumentKind::SyncResult;
    return request ? DocumentKind::SyncRequest : DocumentKind::Event;
}

}  // namespace morva::chat::protocol::sync
