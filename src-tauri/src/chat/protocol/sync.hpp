// The sync documents' own steps, over any JsonView: the tables' rules come from the walk, then what an answer
// or a request must hold beyond its tables (its coherence). checker.cpp and document_checker.cpp run them over
// the two parsers' documents.
#pragma once

#include <string_view>
#include <unordered_set>
#include <utility>

#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/walk.hpp"

namespace morva::chat::protocol::sync {

// Wire names that the coherence rules and the choice of a document's kind read; the documents' shapes are the
// tables'.
inline constexpr std::string_view kRunId = "runId";
inline constexpr std::string_view kSeq = "seq";
inline constexpr std::string_view kRuns = "runs";
inline constexpr std::string_view kMissingRunIds = "missingRunIds";
inline constexpr std::string_view kCursors = "cursors";

// Runs over an answer or a request that the walk has read: every member that the rules look at is there, of
// its table's kind.
template <JsonView View>
class Coherence {
public:
    std::optional<Refusal> result(const View& answer) {
        member(answer, kMissingRunIds).elements([&](std::size_t, const View& id) {
            missing_.insert(id.string());
            return true;
        });
        const auto runs_at = walk::kRoot.member(kRuns);
        member(answer, kRuns).elements([&](std::size_t index, const View& entry) {
            const auto entry_at = runs_at.element(index);
            return member(entry, "kind").string() == "events" ? events(entry, entry_at)
                                                                : snapshot(member(entry, "snapshot"),
                                                                           entry_at.member("snapshot"));
        });
        return std::move(refusal_);
    }

    std::optional<Refusal> request(const View& request) {
        const auto cursors_at = walk::kRoot.member(kCursors);
        member(request, kCursors).elements([&](std::size_t index, const View& cursor) {
            const auto cursor_at = cursors_at.element(index);
            return answered_.insert(member(cursor, kRunId).string()).second ||
                   refuse("run named twice", cursor_at.member(kRunId));
        });
        return std::move(refusal_);
    }

private:
    static View member(const View& object, std::string_view name) { return *object.find(name); }

    // An event's `runId` and `seq`, in one pass over its members (the last value of a repeated key, as find).
    static std::pair<View, View> run_and_seq(const View& event) {
        std::optional<View> run, seq;
        event.members([&](std::string_view key, const View& value) {
            if (key == kRunId) run = value;
            if (key == kSeq) seq = value;
            return true;
        });
        return {*run, *seq};
    }

    bool refuse(std::string_view message, const walk::Path& at) {
        refusal_ = Refusal{std::string(message), at.pointer()};
        return false;
    }

    // The run of an entry, once: not answered before, and not listed as missing.
    bool run(std::string_view id, const walk::Path& at) {
        if (!answered_.insert(id).second) return refuse("run answered twice", at);
        if (missing_.contains(id)) return refuse("run both missing and answered", at);
        return true;
    }

    // The events belong to the entry's run and come in sequence order within the answered range.
    bool events(const View& entry, const walk::Path& at) {
        const auto id = member(entry, kRunId).string();
        if (!run(id, at.member(kRunId))) return false;
        const auto from = member(entry, "fromSeq").unsigned_number();
        const auto through = member(entry, "throughSeq").unsigned_number();
        const auto events_at = at.member("events");
        std::optional<std::uint64_t> previous;
        return member(entry, "events").elements([&](std::size_t index, const View& event) {
            const auto event_at = events_at.element(index);
            const auto [event_run, event_seq] = run_and_seq(event);
            if (event_run.string() != id) return refuse("sync event belongs to another run", event_at.member(kRunId));
            const auto seq = event_seq.unsigned_number();
            const auto seq_at = event_at.member(kSeq);
            if (previous && seq <= *previous) return refuse("sync events out of sequence order", seq_at);
            if (seq < from || seq > through) return refuse("sync event outside the answered range", seq_at);
            previous = seq;
            return true;
        });
    }

    // A snapshot's terminal state is there once the run has ended, and says how it ended.
    bool snapshot(const View& snapshot, const walk::Path& at) {
        if (!run(member(snapshot, kRunId).string(), at.member(kRunId))) return false;
        const auto terminal = snapshot.find("terminal");
        const auto ended = terminal && terminal->kind() == JsonKind::Object;
        const auto expected = terminal_tag(member(snapshot, "status").string());
        if (ended ? expected == member(*terminal, "type").string() : expected.empty()) return true;
        return refuse("snapshot status and terminal state disagree", at.member("terminal"));
    }

    // The tag of the terminal state that a run's status calls for; none while it runs.
    static std::string_view terminal_tag(std::string_view status) {
        if (status == "completed") return "run_completed";
        if (status == "failed") return "run_failed";
        if (status == "cancelled") return "run_cancelled";
        return {};
    }

    std::unordered_set<std::string_view> missing_;
    std::unordered_set<std::string_view> answered_;
    std::optional<Refusal> refusal_;
};

// A sync answer or request (`kind`) read by `walk`, then checked for coherence; `out`, when given, receives
// the value as read.
template <JsonView View>
std::optional<Refusal> check_sync(walk::Walk<View>& walk, DocumentKind kind, const View& root, Json* out) {
    const bool answer = kind == DocumentKind::SyncResult;
    const auto& type = answer ? tables::ChatSyncResult : tables::ChatSyncRequest;
    if (auto refusal = walk.record(type, root, non_canonical_message(kind), out)) {
        return refusal;
    }
    Coherence<View> coherence;
    return answer ? coherence.result(root) : coherence.request(root);
}

// Any document of the wire, by its kind; `out` as above.
template <JsonView View>
std::optional<Refusal> check_document(DocumentKind kind, const View& root, Json* out = nullptr) {
    walk::Walk<View> walk;
    if (kind == DocumentKind::Event) return walk.event(root, out);
    return check_sync(walk, kind, root, out);
}

// See the declaration in checker.hpp.
template <JsonView View>
DocumentKind kind_by_members(const View& root) {
    const auto has = [&](std::string_view name) {
        return root.kind() == JsonKind::Object && root.find(name).has_value();
    };
    if (has(kScopeMember)) return DocumentKind::Event;
    if (has(kRuns) || has(kMissingRunIds)) return DocumentKind::SyncResult;
    if (has(kCursors)) return DocumentKind::SyncRequest;
    return DocumentKind::Event;
}

}  // namespace morva::chat::protocol::sync
