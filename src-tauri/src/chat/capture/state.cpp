#include "chat/capture/state.hpp"

#include <algorithm>
#include <cstring>

namespace morva::chat::protocol::capture {
State::State(std::size_t budget)
    : pages_(std::min(budget, kMostBudget)), items_(pages_), record_chains_(pages_, items_), block_chains_(pages_, items_) {}

std::uint32_t State::find_record(const digest::Wide& key, bool conversation) {
    for (auto index = record_chains_.first(key.low); index != kNone; index = record(index).chain) {
        const Record& found = record(index);
        if (found.key == key && found.conversation_record == conversation) return index;
    }
    return kNone;
}

// A new record, the newest.
std::uint32_t State::add_record(const digest::Wide& key, bool conversation) {
    const std::uint32_t index = take(kNone);
    Record& added = record(index);
    added.key = key;
    added.conversation_record = conversation;
    added.first_block = added.last_block = kNone;
    added.older = added.newer = kNone;
    record_chains_.insert(index, key.low, [this](std::uint32_t at) { return record(at).key.low; });
    touch(index);
    return index;
}

std::uint64_t State::block_hash(std::uint32_t run, std::uint64_t number) const {
    return digest::combine(run, number);
}

Slot* State::find_event(std::uint32_t run, std::uint64_t seq) {
    const auto number = seq / kSlots;
    for (auto index = block_chains_.first(block_hash(run, number)); index != kNone; index = block_at(index).chain) {
        Block& block = block_at(index);
        if (block.run == run && block.number == number) {
            Slot& slot = block.slots[seq % kSlots];
            return slot.first ? &slot : nullptr;
        }
    }
    return nullptr;
}

// The slot of the run's event at `seq`, in a new block when none holds it.
Slot& State::add_event(std::uint32_t run, std::uint64_t seq) {
    const auto number = seq / kSlots;
    const auto hash = block_hash(run, number);
    for (auto index = block_chains_.first(hash); index != kNone; index = block_at(index).chain) {
        Block& block = block_at(index);
        if (block.run == run && block.number == number) return block.slots[seq % kSlots];
    }
    const std::uint32_t index = take(run);
    Block& block = block_at(index);
    block.number = number;
    block.run = run;
    block.next = kNone;
    Record& owner = record(run);
    if (owner.last_block == kNone) {
        owner.first_block = index;
    } else {
        block_at(owner.last_block).next = index;
    }
    owner.last_block = index;
    block_chains_.insert(index, hash, [this](std::uint32_t at) { return block_hash(block_at(at).run, block_at(at).number); });
    return block.slots[seq % kSlots];
}

// The record becomes the newest.
void State::touch(std::uint32_t index) {
    if (index == newest_) return;
    unlink(index);
    Record& touched = record(index);
    touched.older = newest_;
    touched.newer = kNone;
    if (newest_ == kNone) {
        oldest_ = index;
    } else {
        record(newest_).newer = index;
    }
    newest_ = index;
}

void State::unlink(std::uint32_t index) {
    Record& unlinked = record(index);
    if (unlinked.older != kNone) {
        record(unlinked.older).newer = unlinked.newer;
    } else if (oldest_ == index) {
        oldest_ = unlinked.newer;
    }
    if (unlinked.newer != kNone) {
        record(unlinked.newer).older = unlinked.older;
    } else if (newest_ == index) {
        newest_ = unlinked.older;
    }
    unlinked.older = unlinked.newer = kNone;
}

// A free item, made room for within the budget: a chunk more while the budget affords one, else one item
// forgotten (bar the record `keep`), seen longest ago.
std::uint32_t State::take(std::uint32_t keep) {
    while (!items_.has_free()) {
        if (pages_.affords(Pool<Item>::kChunkBytes)) {
            items_.grow();
        } else if (!forget_oldest(keep)) {
            items_.grow();  // nothing left to forget: a budget too small for one run
        }
    }
    return items_.take();
}

// Forgets the oldest block of events of the run seen longest ago, or the record seen longest ago when it has
// none: never `keep`, but for the oldest events of `keep` when it is all there is. False when nothing can be
// forgotten.
bool State::forget_oldest(std::uint32_t keep) {
    std::uint32_t victim = keep != kNone && oldest_ == keep ? record(keep).newer : oldest_;
    if (victim == kNone) victim = keep;
    if (victim == kNone) return false;
    if (record(victim).first_block != kNone) {
        forget_block(victim);
    } else if (victim != keep) {
        forget_record(victim);
    } else {
        return false;
    }
    return true;
}

// The run's oldest block of events.
void State::forget_block(std::uint32_t run) {
    Record& owner = record(run);
    const std::uint32_t index = owner.first_block;
    Block& block = block_at(index);
    owner.first_block = block.next;
    if (owner.first_block == kNone) owner.last_block = kNone;
    forgotten_ += std::uint64_t(std::count_if(std::begin(block.slots), std::end(block.slots),
                                              [](const Slot& slot) { return slot.first != 0; }));
    block_chains_.remove(index, block_hash(run, block.number));
    items_.give(index);
}

void State::forget_record(std::uint32_t index) {
    unlink(index);
    record_chains_.remove(index, record(index).key.low);
    items_.give(index);
    ++forgotten_;
}

}  // namespace morva::chat::protocol::capture
