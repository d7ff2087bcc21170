// What must hold between the documents of one capture (a stream of live events and sync answers, in the order
// that they came), which no document shows alone: a run keeps its identity, one sequence number names one
// event, live events come once and in order within the run's start and end, and a conversation's revision does
// not go back. The documents are seen as sightings, read from each accepted document once; a state fed them in
// order answers with the findings.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// ---- Digests: equal values have equal digests, as values compare in the canonical form (numbers by kind
// and value, arrays in order, objects as unordered maps in which a repeated name's last value counts);
// different values almost never do.

namespace digest {

constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// The two halves of the 128-bit product, folded: one multiplication mixes two words.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const auto product = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

inline constexpr std::uint64_t kOdd[] = {0xa0761d6478bd642fu, 0xe7037ed1a0b428dbu, 0x8ebc6af09c88c6e3u,
                                         0x589965cc75374cc3u};

inline std::uint64_t load(const char* at, std::size_t bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, bytes);
    return word;
}

// Sixteen bytes a step; the last step takes the text's last sixteen bytes (or all of a shorter text, in
// overlapping loads).
[[gnu::always_inline]] inline std::uint64_t of_text(std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t state = kOdd[0] ^ left;
    std::uint64_t low = 0, high = 0;
    if (left > 16) {
        for (; left > 16; at += 16, left -= 16) state = fold(load(at, 8) ^ kOdd[1], load(at + 8, 8) ^ state);
        low = load(at + left - 16, 8);
        high = load(at + left - 8, 8);
    } else if (left > 8) {
        low = load(at, 8);
        high = load(at + left - 8, 8);
    } else if (left >= 4) {  // fixed loads: a load of a length known only at run time is a call
        low = load(at, 4) << 32 | load(at + left - 4, 4);
    } else if (left > 0) {
        low = std::uint64_t(std::uint8_t(at[0])) << 16 | std::uint64_t(std::uint8_t(at[left / 2])) << 8 |
              std::uint8_t(at[left - 1]);
    }
    return fold(fold(low ^ kOdd[1], high ^ state) ^ kOdd[2], kOdd[3]);
}

inline std::uint64_t tagged(std::uint64_t tag, std::uint64_t bits) { return fold(bits ^ kOdd[tag & 3], tag + kOdd[3]); }

// A member's part of its object's digest: objects add their members' parts, so that order does not count.
inline std::uint64_t member(std::uint64_t key, std::uint64_t value) { return fold(key ^ kOdd[1], value ^ kOdd[2]); }

inline std::uint64_t object(std::uint64_t sum_of_members) { return fold(sum_of_members ^ kOdd[0], kOdd[3]); }

// The members of an object as they are read: a name that comes again replaces the value that it had. Names are
// told apart by their digests. A filter of the names' digests leaves the usual object, whose names all differ,
// one test a member; a large object with a name that may come again is sorted once at its end instead.
class Members {
public:
    [[gnu::always_inline]] void add(std::uint64_t key, std::uint64_t value) {
        const std::uint64_t part = member(key, value);
        const std::uint64_t bit = std::uint64_t{1} << (key >> 58);
        if (filter_ & bit) {
            if (count_ > kScanned) {
                sort_ = true;
            } else if (Part* earlier = find(key)) {
                sum_ += part - earlier->part;
                earlier->part = part;
                return;
            }
        }
        filter_ |= bit;
        sum_ += part;
        push({key, part});
    }

    std::uint64_t digest() {
        if (sort_) drop_replaced();
        return object(sum_);
    }

private:
    struct Part {
        std::uint64_t key, part;
    };
    static constexpr std::size_t kScanned = 16;

    Part* parts() { return spilled_.empty() ? kept_ : spilled_.data(); }
    Part* find(std::uint64_t key) {
        Part* first = parts();
        Part* found = std::find_if(first, first + count_, [&](const Part& part) { return part.key == key; });
        return found == first + count_ ? nullptr : found;
    }
    void push(const Part& part) {
        if (count_ < std::size(kept_)) {
            kept_[count_++] = part;
            return;
        }
        if (spilled_.empty()) spilled_.assign(std::begin(kept_), std::end(kept_));
        spilled_.push_back(part);
        ++count_;
    }
    // Takes out of the sum each part that a later one of its name replaces.
    void drop_replaced() {
        std::stable_sort(spilled_.begin(), spilled_.end(), [](const Part& a, const Part& b) { return a.key < b.key; });
        for (std::size_t i = 0; i + 1 < spilled_.size(); ++i) {
            if (spilled_[i].key == spilled_[i + 1].key) sum_ -= spilled_[i].part;
        }
    }

    std::uint64_t sum_ = 0;
    std::uint64_t filter_ = 0;
    std::size_t count_ = 0;
    bool sort_ = false;
    Part kept_[kScanned + 1];
    std::vector<Part> spilled_;
};

template <JsonView View>
[[gnu::flatten]] std::uint64_t of(const View& value) {
    switch (value.kind()) {
        case JsonKind::Null: return kOdd[0];
        case JsonKind::Bool: return tagged(2, value.boolean());
        case JsonKind::Unsigned: return tagged(3, value.unsigned_number());
        case JsonKind::Negative: return tagged(4, std::uint64_t(value.negative_number()));
        case JsonKind::Float: {
            const double number = value.number() + 0.0;  // -0.0 equals 0.0
            return tagged(5, std::bit_cast<std::uint64_t>(number));
        }
        case JsonKind::String: return of_text(value.string());
        case JsonKind::Array: {
            std::uint64_t sum = kOdd[1];
            value.elements([&](std::size_t, const View& element) {
                sum = fold(sum ^ of(element), kOdd[2]);
                return true;
            });
            return sum;
        }
        case JsonKind::Object: {
            Members members;
            value.members([&](std::string_view key, const View& member_value) {
                members.add(of_text(key), of(member_value));
                return true;
            });
            return members.digest();
        }
    }
    return 0;
}

}  // namespace digest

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

// The state is held within a budget of bytes: what it knows of runs and conversations, and one digest per
// run's event (not the lines). When what was learnt since the last time it was full would take more than half
// the budget, what was learnt before (the oldest half) is forgotten, bar the runs and conversations seen again
// since.
inline constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;

class CaptureCoherence {
public:
    // Findings come in the words asked for.
    explicit CaptureCoherence(std::size_t budget = kDefaultBudget, RefusalWords words = RefusalWords::All)
        : budget_(budget), words_(words) {}

    // The lines that follow are of the input named so (a capture may span several).
    void begin_input(std::string name);

    // Holds the line `number` of the current input against the lines before it; its first finding. Every
    // sighting of the line adds to what is known, whether or not there was one.
    std::optional<Refusal> line(std::uint64_t number, const LineRecord& record);

    // How many events of runs were forgotten to stay within the budget.
    std::uint64_t forgotten() const { return forgotten_; }
    // The bytes that the state counts against its budget.
    std::size_t bytes() const { return current_.bytes() + previous_.bytes(); }

private:
    // A line of the capture: its input's index in the high bits, its number in the low ones.
    using LineRef = std::uint64_t;
    static constexpr int kLineBits = 40;

    struct Mark {
        std::uint64_t seq;
        LineRef line;
    };
    struct Event {
        std::uint64_t digest;
        LineRef first;  // 0: no event known
        LineRef live;   // the first live line, or 0
    };
    struct Run {
        std::uint64_t serial;
        std::string conversation_id, message_id;
        std::uint64_t base_revision;
        LineRef first;
        std::optional<Mark> started, ended, lowest, highest, live_highest;
        // Its events, one slot a sequence number from `first_seq` on (as runs number them: in order, from where
        // they were first seen), and how many slots hold one. One far from these goes to the generation's table.
        std::uint64_t first_seq = 0;
        std::vector<Event> events;
        std::uint64_t known = 0;
    };
    struct Conversation {
        std::uint64_t revision;
        LineRef line;
    };
    struct EventKey {
        std::uint64_t run;  // the run's serial number, from 1
        std::uint64_t seq;
        bool operator==(const EventKey&) const = default;
    };
    // The events of runs that their runs' slots do not hold, by run and sequence number: open addressing with
    // linear probing, at most three quarters full. Nothing is ever taken out: a generation is forgotten whole.
    // A flat table, since a node a value would take as much memory again and a cache miss a lookup.
    class EventTable {
    public:
        Event* find(const EventKey& key);
        // Whether the next insert grows the table, and what the table then takes.
        bool grows() const { return (size_ + 1) * 4 > slots_.size() * 3; }
        std::size_t grown_bytes() const { return std::max(kFirstSlots, 2 * slots_.size()) * sizeof(Slot); }
        void insert(const EventKey& key, const Event& event);  // a key not there
        void clear();  // keeping its memory
        std::size_t size() const { return size_; }
        std::size_t bytes() const { return slots_.size() * sizeof(Slot); }

    private:
        struct Slot {
            EventKey key;  // run 0: empty
            Event event;
        };
        static constexpr std::size_t kFirstSlots = 1024;
        Slot& slot_of(const EventKey& key);  // its slot, or the empty one where it goes

        std::vector<Slot> slots_;
        std::size_t size_ = 0;
    };
    struct TextHash {
        std::size_t operator()(const std::string& text) const { return digest::of_text(text); }
    };
    struct Generation {
        std::unordered_map<std::string, Run, TextHash> runs;
        std::unordered_map<std::string, Conversation, TextHash> conversations;
        EventTable events;
        std::size_t named_bytes = 0;  // of the runs (their slots with them) and conversations

        std::size_t bytes() const { return named_bytes + events.bytes(); }
    };

    // Each sighting's finding comes in `words`: none once the line has a finding to show.
    std::optional<Refusal> run_sighting(const RunSighting& seen, RefusalWords words);
    std::optional<Refusal> conversation_sighting(const ConversationSighting& seen, RefusalWords words);
    std::optional<Refusal> identity_finding(const Run& run, const RunSighting& seen, RefusalWords words) const;
    std::optional<Refusal> event_finding(const Run& run, const Event* event, const RunSighting& seen,
                                         RefusalWords words) const;
    Run& run_of(const RunSighting& seen, bool& first);
    Event* event_of(Run& run, std::uint64_t seq);
    void learn(Run& run, Event* event, const RunSighting& seen);
    void remember(Run& run, std::uint64_t seq, const Event& event);
    template <class Map, class Cost>
    typename Map::mapped_type* promoted(Map Generation::* map, const std::string& key, Cost cost);
    void forget_previous();
    static std::size_t bytes_of(const std::string& id, const Run& run);
    static std::size_t bytes_of(const std::string& id, const Conversation& conversation);
    std::string line_name(LineRef line) const;
    LineRef here() const { return (LineRef(names_.size() - 1) << kLineBits) | line_; }

    std::size_t budget_;
    RefusalWords words_;
    Generation current_, previous_;
    std::uint64_t next_serial_ = 1;
    std::uint64_t forgotten_ = 0;
    std::vector<std::string> names_;
    std::uint64_t line_ = 0;
};

}  // namespace morva::chat::protocol::capture
