// What a capture's rules (coherence.hpp) keep of the lines before: runs and conversations as records, a run's
// events in blocks of eight, all within a budget of bytes. When the budget is full, what was seen longest ago is
// forgotten first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/capture/digest.hpp"
#include "chat/capture/memory.hpp"

namespace morva::chat::protocol::capture {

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

// An event of a run.
struct Slot {
    std::uint64_t digest;
    std::uint32_t first, live;  // lines after the run's, plus one (see line_after); first 0: no event
};

class State {
public:
    explicit State(std::size_t budget);

    Record& record(std::uint32_t index) { return records_[index]; }
    const Record& record(std::uint32_t index) const { return const_cast<State*>(this)->records_[index]; }

    // The record of the key, or kNone.
    std::uint32_t find_record(const digest::Wide& key, bool conversation);
    // A new record, the newest.
    std::uint32_t add_record(const digest::Wide& key, bool conversation);
    // The record becomes the newest.
    void touch(std::uint32_t record);

    // What is known of the run's event at `seq`, if anything.
    Slot* find_event(std::uint32_t run, std::uint64_t seq);
    // The slot of the run's event at `seq`, made room for when none holds it.
    Slot& add_event(std::uint32_t run, std::uint64_t seq);

    // How many events of runs, runs and conversations were forgotten to stay within the budget.
    std::uint64_t forgotten() const { return forgotten_; }
    // The bytes that the state has taken from the system.
    std::size_t bytes() const { return pages_.bytes(); }

private:
    // Eight events of a run, by sequence number: block `number` holds 8 * number to 8 * number + 7.
    static constexpr std::uint64_t kSlots = 8;
    struct Block {
        std::uint64_t number;
        std::uint32_t run, chain, next;
        Slot slots[kSlots];
    };
    // As the reference says: what a run and a block of its events take.
    static_assert(sizeof(Record) == 176 && sizeof(Block) == 152);

    void unlink(std::uint32_t record);
    template <class Item>
    std::uint32_t take(Pool<Item>& pool, std::uint32_t keep);
    Pool<Block>& other_pool(Pool<Record>&) { return blocks_; }
    Pool<Record>& other_pool(Pool<Block>&) { return records_; }
    bool forget_oldest(std::uint32_t keep);
    void forget_block(std::uint32_t run);
    void forget_record(std::uint32_t record);
    std::uint64_t block_hash(std::uint32_t run, std::uint64_t number) const;

    Pages pages_;
    Pool<Record> records_;
    Pool<Block> blocks_;
    Chains<Record> record_chains_;
    Chains<Block> block_chains_;
    std::uint32_t oldest_ = kNone, newest_ = kNone;
    std::uint64_t forgotten_ = 0;
};

}  // namespace morva::chat::protocol::capture
