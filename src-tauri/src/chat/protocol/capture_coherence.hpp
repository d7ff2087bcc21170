// What must hold between the documents of one capture (a stream of live events and sync answers, in the order
// that they came), which no document shows alone: a run keeps its identity, one sequence number names one
// event, live events come once and in order within the run's start and end, and a conversation's revision does
// not go back. The documents are seen as sightings, heard from the walk that accepts each document
// (capture_sightings.hpp); a state fed them in order answers with the findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/protocol/capture_digest.hpp"
#include "chat/protocol/capture_memory.hpp"
#include "chat/protocol/capture_record.hpp"
#include "chat/protocol/refusal.hpp"

namespace morva::chat::protocol::capture {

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
