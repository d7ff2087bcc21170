// What must hold between the documents of one capture (a stream of live events and sync answers, in the order
// that they came), which no document shows alone: a run keeps its identity, one sequence number names one
// event, live events come once and in order within the run's start and end, and a conversation's revision does
// not go back. The documents are seen as sightings, read from each accepted document once; a state fed them in
// order answers with the findings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/protocol/capture_digest.hpp"
#include "chat/protocol/capture_memory.hpp"
#include "chat/protocol/capture_record.hpp"
#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/json_view.hpp"
#include "chat/protocol/refusal.hpp"
#include "chat/protocol/sync.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol::capture {

// Wire names that the sightings are read from; the documents' shapes are the tables'.
inline constexpr std::string_view kConversationId = "conversationId";
inline constexpr std::string_view kMessageId = "messageId";
inline constexpr std::string_view kBaseRevision = "baseRevision";
inline constexpr std::string_view kRevision = "revision";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kEvents = "events";
inline constexpr std::string_view kSnapshot = "snapshot";
inline constexpr std::string_view kFromSeq = "fromSeq";
inline constexpr std::string_view kThroughSeq = "throughSeq";
inline constexpr std::string_view kLastSeq = "lastSeq";
inline constexpr std::string_view kTerminal = "terminal";
inline constexpr std::string_view kRunStarted = "run_started";

// Whether a run event's tag ends the run: a tag of the snapshot's terminal states.
bool ends_run(std::string_view type);

// The union's tag that `tag` is, as its table holds it (so that it outlives the document), or empty.
std::string_view table_tag(const TypeDescriptor& type, std::string_view tag);

// ---- Reading the sightings of a document that its checker accepted (every member read is there, of its
// table's kind).

namespace sighting {

// The members that a sighting reads, told apart by their length first: most members of an event are none.
enum class Member { Other, RunId, Seq, Left, ConversationId, MessageId, BaseRevision, Type, Revision, Scope };

[[gnu::always_inline]] inline Member member_named(std::string_view key, const sync::SyncWire& wire) {
    // Of the length asked for: the bytes alone are compared.
    const auto same = [&](std::string_view name) { return std::memcmp(key.data(), name.data(), name.size()) == 0; };
    const auto is = [&](std::string_view name, Member member) { return same(name) ? member : Member::Other; };
    if (key.size() == wire.run_id.size() && same(wire.run_id)) return Member::RunId;
    if (key.size() == wire.seq.size() && same(wire.seq)) return Member::Seq;
    switch (key.size()) {
        case kType.size(): return is(kType, Member::Type);
        case kScopeMember.size(): return is(kScopeMember, Member::Scope);
        case kRevision.size(): return is(kRevision, Member::Revision);
        case kMessageId.size(): return is(kMessageId, Member::MessageId);
        case kBaseRevision.size(): return is(kBaseRevision, Member::BaseRevision);
        case kConversationId.size(): return is(kConversationId, Member::ConversationId);
        case kVersionMember.size(): return is(kVersionMember, Member::Left);
        default: return Member::Other;
    }
}

// A run event's members, in one pass, into `seen`; its scope's name, and the revision of a conversation event.
// Its digest leaves out the members that every event of the run at that sequence number has alike (the version,
// the scope, the run and the number), so that a snapshot's terminal state, which holds the event's tag and
// members and the snapshot's identity, has the event's digest.
template <JsonView View>
[[gnu::flatten]] std::string_view read_event(const View& event, RunSighting& seen, std::uint64_t& revision) {
    std::string_view scope, type;
    digest::Members members;
    const auto& wire = sync::sync_wire();
    event.members([&](std::string_view key, const View& value) {
        const Member named = member_named(key, wire);
        switch (named) {
            case Member::RunId: seen.run_id = value.string(); return true;
            case Member::Seq: seen.seq = value.unsigned_number(); return true;
            case Member::Scope: scope = value.string(); return true;
            case Member::Left: return true;
            case Member::ConversationId: seen.conversation_id = value.string(); break;
            case Member::MessageId: seen.message_id = value.string(); break;
            case Member::BaseRevision: seen.base_revision = value.unsigned_number(); break;
            case Member::Revision: revision = value.unsigned_number(); break;
            case Member::Type: type = value.string(); break;
            case Member::Other: break;
        }
        members.add(digest::of_text(key), digest::of(value));
        return true;
    });
    seen.type = type;
    seen.digest = members.digest();
    return scope;
}

template <JsonView View>
void of_run_event(const View& event, RunSighting& seen) {
    std::uint64_t revision = 0;
    read_event(event, seen, revision);
    seen.type = table_tag(tables::ChatRunEvent, seen.type);
}

template <JsonView View>
void of_snapshot(const View& snapshot, RunSighting& seen) {
    digest::Members members;
    std::optional<View> terminal;
    const auto& wire = sync::sync_wire();
    snapshot.members([&](std::string_view key, const View& value) {
        switch (member_named(key, wire)) {
            case Member::RunId: seen.run_id = value.string(); return true;
            case Member::ConversationId: seen.conversation_id = value.string(); break;
            case Member::MessageId: seen.message_id = value.string(); break;
            case Member::BaseRevision: seen.base_revision = value.unsigned_number(); break;
            default:
                if (key == kLastSeq) seen.seq = value.unsigned_number();
                if (key == kTerminal) terminal = value;
                return true;
        }
        members.add(digest::of_text(key), digest::of(value));
        return true;
    });
    seen.has_event = terminal && terminal->kind() == JsonKind::Object;
    if (!seen.has_event) return;
    terminal->members([&](std::string_view key, const View& value) {
        if (key == kType) seen.type = table_tag(tables::ChatTerminalSnapshot, value.string());
        members.add(digest::of_text(key), digest::of(value));
        return true;
    });
    seen.digest = members.digest();
}

template <JsonView View>
void of_answer(const View& answer, LineRecord& out) {
    std::uint32_t entry = 0;
    const auto& wire = sync::sync_wire();
    answer.find(wire.runs)->elements([&](std::size_t, const View& run) {
        if (run.find(kKind)->string() != kEvents) {
            RunSighting& seen = out.add_run({Place::In::Snapshot, entry++, 0});
            of_snapshot(*run.find(kSnapshot), seen);
            return true;
        }
        out.ranges.push_back({entry, std::string(run.find(wire.run_id)->string()),
                              run.find(kFromSeq)->unsigned_number(), run.find(kThroughSeq)->unsigned_number()});
        std::uint32_t index = 0;
        run.find(kEvents)->elements([&](std::size_t, const View& event) {
            of_run_event(event, out.add_run({Place::In::SyncEvent, entry, index++}));
            return true;
        });
        ++entry;
        return true;
    });
}

}  // namespace sighting

// The record of an accepted document of the kind.
template <JsonView View>
void record_document(DocumentKind kind, const View& root, LineRecord& out) {
    out.clear();
    if (kind == DocumentKind::SyncResult) return sighting::of_answer(root, out);
    if (kind != DocumentKind::Event) return;
    // One pass reads either scope's members (a conversation event's digest goes unused).
    RunSighting& seen = out.add_run({});
    std::uint64_t revision = 0;
    const auto scope = sighting::read_event(root, seen, revision);
    if (scope_named(scope) == ChatProtocolEvent::Scope::Run) {
        seen.type = table_tag(tables::ChatRunEvent, seen.type);
        return;
    }
    out.set_conversation(seen.conversation_id, revision, table_tag(tables::ChatConversationEvent, seen.type));
}

// ---- The rules

// Findings are refusals placed in their line; each reason names the earlier line that the finding is judged
// against.
inline constexpr std::string_view kIdentityChanged = "run identity changed";
inline constexpr std::string_view kAnotherEvent = "another event has this sequence number";
inline constexpr std::string_view kRepeated = "event repeated";
inline constexpr std::string_view kGoesBack = "sequence number goes back";
inline constexpr std::string_view kBeforeStart = "event before the run started";
inline constexpr std::string_view kStartedLate = "run started after its first event";
inline constexpr std::string_view kAfterEnd = "event after the run ended";
inline constexpr std::string_view kEndedEarly = "run ended before one of its events";
inline constexpr std::string_view kRevisionGoesBack = "conversation revision goes back";

// The state holds, within a budget of bytes, each run's identity (digests of its ids, and the first characters
// of its conversationId and messageId for the reasons), the sequence numbers and lines of its start, end, lowest,
// highest and highest live event, and for each of its events a 64-bit digest of its value and the lines that
// first saw it and first saw it live; each conversation's highest revision and its line. When the budget is
// full, what was seen longest ago is forgotten first: a run's events before its identity, and the oldest events
// of a run that alone fills the budget.
inline constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;
// The least budget: a few chunks of each kind of item.
inline constexpr std::size_t kLeastBudget = std::size_t{1} << 20;

class CaptureCoherence {
public:
    // Findings come in the words asked for.
    explicit CaptureCoherence(std::size_t budget = kDefaultBudget, RefusalWords words = RefusalWords::All);

    // The lines that follow are of the input named so (a capture may span several).
    void begin_input(std::string name);

    // Holds the line `number` of the current input against the lines before it; its first finding. Every
    // sighting of the line adds to what is known, whether or not there was one.
    std::optional<Refusal> line(std::uint64_t number, const LineRecord& record);

    // How many events of runs, runs and conversations were forgotten to stay within the budget.
    std::uint64_t forgotten() const { return forgotten_; }
    // The bytes that the state has taken from the system.
    std::size_t bytes() const { return pages_.bytes(); }

private:
    // A line of the capture: the lines of all inputs counted on from one to the next.
    using LineRef = std::uint64_t;

    // The first characters of a text, and how many it has.
    struct Excerpt {
        static constexpr std::size_t kBytes = 14;
        std::uint32_t characters;
        std::uint8_t size;
        bool whole;
        char text[kBytes];

        static Excerpt of(std::string_view text);
        std::string quoted() const;
    };
    enum Mark : std::uint8_t { Started, Ended, Lowest, Highest, LiveHighest, kMarks };
    // A run, or a conversation: one kind of item for both, so that forgetting one makes room for the other.
    struct Record {
        digest::Wide key;
        LineRef line;            // a run's first sighting; the line of a conversation's highest revision
        std::uint64_t number;    // a run's baseRevision; a conversation's highest revision
        std::uint64_t conversation, message;  // a run's: digests
        std::uint64_t seq[kMarks];
        std::uint32_t mark_line[kMarks];      // after `line`, plus one (see line_after); 0: no such mark yet
        std::uint32_t chain, older, newer;    // its hash chain; the order of last sightings
        std::uint32_t first_block, last_block;  // a run's event blocks, oldest first
        bool conversation_record;
        Excerpt conversation_text, message_text;
    };
    // Eight events of a run, by sequence number: block `number` holds 8 * number to 8 * number + 7.
    struct Slot {
        std::uint64_t digest;
        std::uint32_t first, live;  // lines after the run's, plus one (see line_after); first 0: no event
    };
    static constexpr std::uint64_t kSlots = 8;
    struct Block {
        std::uint64_t number;
        std::uint32_t run, chain, next;
        Slot slots[kSlots];
    };
    // As the reference says: what a run and a block of its events take.
    static_assert(sizeof(Record) == 176 && sizeof(Block) == 152);

    std::optional<Refusal> run_sighting(const RunSighting& seen, RefusalWords words);
    std::optional<Refusal> conversation_sighting(const ConversationSighting& seen, RefusalWords words);
    std::optional<Refusal> identity_finding(const Record& run, const RunSighting& seen, RefusalWords words) const;
    std::optional<Refusal> event_finding(const Record& run, const Slot* event, const RunSighting& seen,
                                         RefusalWords words) const;
    void learn(std::uint32_t run, Slot* event, const RunSighting& seen);

    std::uint32_t find_record(const digest::Wide& key, bool conversation);
    std::uint32_t add_record(const digest::Wide& key, bool conversation);
    Slot* find_event(std::uint32_t run, std::uint64_t seq);
    Slot& add_event(std::uint32_t run, std::uint64_t seq);
    void touch(std::uint32_t record);
    void unlink(std::uint32_t record);
    template <class Item>
    std::uint32_t take(Pool<Item>& pool, std::uint32_t keep);
    Pool<Block>& other_pool(Pool<Record>&) { return blocks_; }
    Pool<Record>& other_pool(Pool<Block>&) { return records_; }
    bool forget_oldest(std::uint32_t keep);
    void forget_block(std::uint32_t run);
    void forget_record(std::uint32_t record);
    std::uint64_t block_hash(std::uint32_t run, std::uint64_t number) const;

    std::string line_name(LineRef line) const;
    std::uint32_t line_after(const Record& run) const;
    LineRef line_of(const Record& run, std::uint32_t after) const;

    RefusalWords words_;
    Pages pages_;
    Pool<Record> records_;
    Pool<Block> blocks_;
    Chains<Record> record_chains_;
    Chains<Block> block_chains_;
    std::uint32_t oldest_ = kNone, newest_ = kNone;
    std::uint64_t forgotten_ = 0;
    // The inputs: their names, and the line before each one's first.
    std::vector<std::string> names_;
    std::vector<LineRef> bases_;
    LineRef here_ = 0, last_ = 0;
};

}  // namespace morva::chat::protocol::capture
