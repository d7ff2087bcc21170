// What a capture's rules (coherence.hpp) keep of the lines before: runs and conversations as records, a run's
// events in blocks of eight, all within a budget of bytes. When the budget is full, what was seen longest ago is
// forgotten first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/capture/digest.hpp"
#include "chat/capture/memory.hpp"
#include "chat/capture/record.hpp"

namespace morva::chat::protocol::capture {

// The most budget, 512 GiB: every item of the state is known by a 32-bit index.
inline constexpr std::size_t kMostBudget = std::size_t{1} << 39;

// A line of the capture: the lines of all inputs counted on from one to the next.
using LineRef = std::uint64_t;

enum Mark : std::uint8_t { Started, Ended, Lowest, Highest, LiveHighest, kMarks };

// A run, or a conversation: one kind of record for both.
struct Record {
    std::uint32_t chain;                  // its hash chain; first, as in a block (see Item)
    std::uint32_t older, newer;           // the order of last sightings
    std::uint32_t first_block, last_block;  // a run's event blocks, oldest first
    digest::Wide key;
    LineRef line;            // a run's first sighting; the line of a conversation's highest revision
    std::uint64_t number;    // a run's baseRevision; a conversation's highest revision
    std::uint64_t conversation, message;  // a run's: digests
    std::uint64_t seq[kMarks];
    std::uint32_t mark_line[kMarks];      // after `line`, plus one (see line_after); 0: no such mark yet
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

    Record& record(std::uint32_t index) { return items_[index].record; }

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
        std::uint32_t chain;  // its hash chain; first, as in a record (see Item)
        std::uint32_t run, next;
        std::uint64_t number;
        Slot slots[kSlots];
    };
    // Records and blocks are items of one size in one pool, so that whatever is forgotten makes room for
    // whatever is needed: a record or a block for each one forgotten. Both begin with their chain, which links
    // a free item too.
    union Item {
        Record record;
        Block block;
        Item() : record{} {}
        std::uint32_t& chain() { return record.chain; }
    };
    // As the reference says: what a run and a block of its events take.
    static_assert(sizeof(Item) == 176 && sizeof(Block) == 152);
    static_assert(kMostBudget / sizeof(Item) < kNone);

    Record& record_at(std::uint32_t index) { return items_[index].record; }
    Block& block_at(std::uint32_t index) { return items_[index].block; }
    void unlink(std::uint32_t record);
    std::uint32_t take(std::uint32_t keep);
    bool forget_oldest(std::uint32_t keep);
    void forget_block(std::uint32_t run);
    void forget_record(std::uint32_t record);
    std::uint64_t block_hash(std::uint32_t run, std::uint64_t number) const;

    Pages pages_;
    Pool<Item> items_;
    Chains<Item> record_chains_;
    Chains<Item> block_chains_;
    std::uint32_t oldest_ = kNone, newest_ = kNone;
    std::uint64_t forgotten_ = 0;
};

}  // namespace morva::chat::protocol::capture
