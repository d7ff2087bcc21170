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
#include <functional>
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
// and value, arrays in order, objects as unordered maps); different values almost never do.

namespace digest {

constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

inline std::uint64_t of_text(std::string_view text) { return mix(std::hash<std::string_view>{}(text)); }

// A member's part of its object's digest: objects add their members' parts, so that order does not count.
inline std::uint64_t member(std::string_view key, std::uint64_t value) {
    return mix(of_text(key) * 0x9e3779b97f4a7c15u + value);
}

inline std::uint64_t object(std::uint64_t sum_of_members) { return mix(sum_of_members ^ 0x6f626a656374u); }

template <JsonView View>
std::uint64_t of(const View& value) {
    const auto tagged = [&](std::uint64_t tag, std::uint64_t bits) { return mix(bits + mix(tag)); };
    switch (value.kind()) {
        case JsonKind::Null: return mix(1);
        case JsonKind::Bool: return tagged(2, value.boolean());
        case JsonKind::Unsigned: return tagged(3, value.unsigned_number());
        case JsonKind::Negative: return tagged(4, std::uint64_t(value.negative_number()));
        case JsonKind::Float: {
            const double number = value.number() + 0.0;  // -0.0 equals 0.0
            return tagged(5, std::bit_cast<std::uint64_t>(number));
        }
        case JsonKind::String: return tagged(6, of_text(value.string()));
        case JsonKind::Array: {
            std::uint64_t sum = 7;
            value.elements([&](std::size_t, const View& element) {
                sum = mix(sum * 31 + of(element));
                return true;
            });
            return sum;
        }
        case JsonKind::Object: {
            std::uint64_t sum = 0;
            value.members([&](std::string_view key, const View& member_value) {
                sum += member(key, of(member_value));
                return true;
            });
            return object(sum);
        }
    }
    return 0;
}

}  // namespace digest

// ---- Reading the sightings of a document that its checker accepted (every member read is there, of its
// table's kind).

namespace sighting {

// A run event's members, in one pass. Its digest leaves out the members that every event of the run at that
// sequence number has alike (the version, the scope, the run and the number), so that a snapshot's terminal
// state, which holds the event's tag and members and the snapshot's identity, has the event's digest.
template <JsonView View>
RunSighting of_run_event(const View& event, Place place) {
    RunSighting seen{.place = place};
    std::uint64_t sum = 0;
    event.members([&](std::string_view key, const View& value) {
        if (key == sync::sync_wire().run_id) {
            seen.run_id = value.string();
            return true;
        }
        if (key == sync::sync_wire().seq) {
            seen.seq = value.unsigned_number();
            return true;
        }
        if (key == kScopeMember || key == kVersionMember) return true;
        if (key == kConversationId) seen.conversation_id = value.string();
        if (key == kMessageId) seen.message_id = value.string();
        if (key == kBaseRevision) seen.base_revision = value.unsigned_number();
        if (key == kType) seen.type = table_tag(tables::ChatRunEvent, value.string());
        sum += digest::member(key, digest::of(value));
        return true;
    });
    seen.digest = digest::object(sum);
    return seen;
}

template <JsonView View>
RunSighting of_snapshot(const View& snapshot, std::uint32_t entry) {
    RunSighting seen{.place = {Place::In::Snapshot, entry, 0}};
    std::uint64_t sum = 0;
    std::optional<View> terminal;
    snapshot.members([&](std::string_view key, const View& value) {
        if (key == sync::sync_wire().run_id) seen.run_id = value.string();
        if (key == kLastSeq) seen.seq = value.unsigned_number();
        if (key == kTerminal) terminal = value;
        if (key == kConversationId) seen.conversation_id = value.string();
        if (key == kMessageId) seen.message_id = value.string();
        if (key == kBaseRevision) seen.base_revision = value.unsigned_number();
        if (key == kConversationId || key == kMessageId || key == kBaseRevision) {
            sum += digest::member(key, digest::of(value));
        }
        return true;
    });
    seen.has_event = terminal && terminal->kind() == JsonKind::Object;
    if (seen.has_event) {
        terminal->members([&](std::string_view key, const View& value) {
            if (key == kType) seen.type = table_tag(tables::ChatTerminalSnapshot, value.string());
            sum += digest::member(key, digest::of(value));
            return true;
        });
        seen.digest = digest::object(sum);
    }
    return seen;
}

template <JsonView View>
void of_answer(const View& answer, LineRecord& out) {
    std::uint32_t entry = 0;
    answer.find(sync::sync_wire().runs)->elements([&](std::size_t, const View& run) {
        if (run.find(kKind)->string() != kEvents) {
            out.runs.push_back(of_snapshot(*run.find(kSnapshot), entry++));
            return true;
        }
        out.ranges.push_back({entry, std::string(run.find(sync::sync_wire().run_id)->string()),
                              run.find(kFromSeq)->unsigned_number(), run.find(kThroughSeq)->unsigned_number()});
        std::uint32_t index = 0;
        run.find(kEvents)->elements([&](std::size_t, const View& event) {
            out.runs.push_back(of_run_event(event, {Place::In::SyncEvent, entry, index++}));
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
    if (scope_named(root.find(kScopeMember)->string()) == ChatProtocolEvent::Scope::Run) {
        out.runs.push_back(sighting::of_run_event(root, {}));
        return;
    }
    ConversationSighting seen;
    root.members([&](std::string_view key, const View& value) {
        if (key == kConversationId) seen.conversation_id = value.string();
        if (key == kRevision) seen.revision = value.unsigned_number();
        if (key == kType) seen.type = table_tag(tables::ChatConversationEvent, value.string());
        return true;
    });
    out.conversation = std::move(seen);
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
    explicit CaptureCoherence(std::size_t budget = kDefaultBudget) : budget_(budget) {}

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
    struct Generation {
        std::unordered_map<std::string, Run> runs;
        std::unordered_map<std::string, Conversation> conversations;
        EventTable events;
        std::size_t named_bytes = 0;  // of the runs (their slots with them) and conversations

        std::size_t bytes() const { return named_bytes + events.bytes(); }
    };

    std::optional<Refusal> run_sighting(const RunSighting& seen);
    std::optional<Refusal> conversation_sighting(const ConversationSighting& seen);
    std::optional<Refusal> identity_finding(const Run& run, const RunSighting& seen) const;
    std::optional<Refusal> event_finding(const Run& run, const Event* event, const RunSighting& seen) const;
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
    Generation current_, previous_;
    std::uint64_t next_serial_ = 1;
    std::uint64_t forgotten_ = 0;
    std::vector<std::string> names_;
    std::uint64_t line_ = 0;
};

}  // namespace morva::chat::protocol::capture
