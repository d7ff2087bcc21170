#include "chat/capture/state.hpp"

#include <algorithm>
#include <cstring>

namespace morva::chat::protocol::capture {
State::State(std::size_t budget)
    : pages_(std::min(budget, kMostBudget)), items_(pages_), record_chains_(pages_, items_), block_chains_(pages_, items_) {}

std::uint32_t State::find_record(const digest::Wide& key, bool conversation) {
    for (auto index = record_chains_.first(key.low); index != kNone; index = record_at(index).chain) {
        const Record& record = record_at(index);
        if (record.key == key && record.conversation_record == conversation) return index;
    }
    return kNone;
}

// A new record, the newest.
std::uint32_t State::add_record(const digest::Wide& key, bool conversation) {
    const std::uint32_t index = take(kNone);
    Record& record = record_at(index);
    record.key = key;
    record.conversation_record = conversation;
    record.first_block = record.last_block = kNone;
    record.older = record.newer = kNone;
    record_chains_.insert(index, key.low, [this](std::uint32_t at) { return record_at(at).key.low; });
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
    Record& owner = record_at(run);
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
    Record& record = record_at(index);
    record.older = newest_;
    record.newer = kNone;
    if (newest_ == kNone) {
        oldest_ = index;
    } else {
        record_at(newest_).newer = index;
    }
    newest_ = index;
}

void State::unlink(std::uint32_t index) {
    Record& record = record_at(index);
    if (record.older != kNone) {
        record_at(record.older).newer = record.newer;
    } else if (oldest_ == index) {
        oldest_ = record.newer;
    }
    if (record.newer != kNone) {
        record_at(record.newer).older = record.older;
    } else if (newest_ == index) {
        newest_ = record.older;
    }
    record.older = record.newer = kNone;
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
    std::uint32_t victim = keep != kNone && oldest_ == keep ? record_at(keep).newer : oldest_;
    if (victim == kNone) victim = keep;
    if (victim == kNone) return false;
    if (record_at(victim).first_block != kNone) {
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
    Record& owner = record_at(run);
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
    record_chains_.remove(index, record_at(index).key.low);
    items_.give(index);
    ++forgotten_;
}

}  // namespace morva::chat::protocol::capture
