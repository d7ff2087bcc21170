#include "chat/capture/state.hpp"

#include <algorithm>
#include <cstring>

namespace morva::chat::protocol::capture {
namespace {

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

}  // namespace

Excerpt Excerpt::of(std::string_view text) {
    Excerpt excerpt{};
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return !continues_a_character(c); });
    excerpt.characters = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(characters), UINT32_MAX));
    std::size_t size = std::min(text.size(), kBytes);
    while (size < text.size() && size > 0 && continues_a_character(text[size])) --size;
    std::memcpy(excerpt.text, text.data(), size);
    excerpt.size = std::uint8_t(size);
    excerpt.whole = size == text.size();
    return excerpt;
}

State::State(std::size_t budget)
    : pages_(budget), records_(pages_), blocks_(pages_), record_chains_(pages_, records_), block_chains_(pages_, blocks_) {}

std::uint32_t State::find_record(const digest::Wide& key, bool conversation) {
    for (auto index = record_chains_.first(key.low); index != kNone; index = records_[index].chain) {
        const Record& record = records_[index];
        if (record.key == key && record.conversation_record == conversation) return index;
    }
    return kNone;
}

// A new record, the newest.
std::uint32_t State::add_record(const digest::Wide& key, bool conversation) {
    const std::uint32_t index = take(records_, kNone);
    Record& record = records_[index];
    record.key = key;
    record.conversation_record = conversation;
    record.first_block = record.last_block = kNone;
    record.older = record.newer = kNone;
    record_chains_.insert(index, key.low, [this](std::uint32_t at) { return records_[at].key.low; });
    touch(index);
    return index;
}

std::uint64_t State::block_hash(std::uint32_t run, std::uint64_t number) const {
    return digest::combine(run, number);
}

Slot* State::find_event(std::uint32_t run, std::uint64_t seq) {
    const auto number = seq / kSlots;
    for (auto index = block_chains_.first(block_hash(run, number)); index != kNone; index = blocks_[index].chain) {
        Block& block = blocks_[index];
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
    for (auto index = block_chains_.first(hash); index != kNone; index = blocks_[index].chain) {
        Block& block = blocks_[index];
        if (block.run == run && block.number == number) return block.slots[seq % kSlots];
    }
    const std::uint32_t index = take(blocks_, run);
    Block& block = blocks_[index];
    block.number = number;
    block.run = run;
    block.next = kNone;
    Record& owner = records_[run];
    if (owner.last_block == kNone) {
        owner.first_block = index;
    } else {
        blocks_[owner.last_block].next = index;
    }
    owner.last_block = index;
    block_chains_.insert(index, hash, [this](std::uint32_t at) { return block_hash(blocks_[at].run, blocks_[at].number); });
    return block.slots[seq % kSlots];
}

// The record becomes the newest.
void State::touch(std::uint32_t index) {
    if (index == newest_) return;
    unlink(index);
    Record& record = records_[index];
    record.older = newest_;
    record.newer = kNone;
    if (newest_ == kNone) {
        oldest_ = index;
    } else {
        records_[newest_].newer = index;
    }
    newest_ = index;
}

void State::unlink(std::uint32_t index) {
    Record& record = records_[index];
    if (record.older != kNone) {
        records_[record.older].newer = record.newer;
    } else if (oldest_ == index) {
        oldest_ = record.newer;
    }
    if (record.newer != kNone) {
        records_[record.newer].older = record.older;
    } else if (newest_ == index) {
        newest_ = record.older;
    }
    record.older = record.newer = kNone;
}

// A free item of the pool, made room for within the budget: a chunk more while the budget affords one, else a
// chunk of the other kind's that holds nothing, else what was seen longest ago forgotten, bar the record `keep`.
template <class Item>
std::uint32_t State::take(Pool<Item>& pool, std::uint32_t keep) {
    while (!pool.has_free()) {
        if (pages_.affords(Pool<Item>::kChunkBytes)) {
            pool.grow();
        } else if (other_pool(pool).has_empty_chunk()) {
            other_pool(pool).release_empty_chunk();
        } else if (!forget_oldest(keep)) {
            pool.grow();  // nothing left to forget: a budget too small for one run
        }
    }
    return pool.take();
}

// Forgets the events of the run seen longest ago, or the record seen longest ago that has none: never `keep`,
// but for the oldest events of `keep` when it is all there is. False when nothing can be forgotten.
bool State::forget_oldest(std::uint32_t keep) {
    std::uint32_t victim = keep != kNone && oldest_ == keep ? records_[keep].newer : oldest_;
    if (victim == kNone) {
        if (keep == kNone || records_[keep].first_block == kNone) return false;
        forget_block(keep);
        return true;
    }
    if (records_[victim].first_block == kNone) {
        forget_record(victim);
        return true;
    }
    while (records_[victim].first_block != kNone) forget_block(victim);
    return true;
}

// The run's oldest block of events.
void State::forget_block(std::uint32_t run) {
    Record& owner = records_[run];
    const std::uint32_t index = owner.first_block;
    Block& block = blocks_[index];
    owner.first_block = block.next;
    if (owner.first_block == kNone) owner.last_block = kNone;
    forgotten_ += std::uint64_t(std::count_if(std::begin(block.slots), std::end(block.slots),
                                              [](const Slot& slot) { return slot.first != 0; }));
    block_chains_.remove(index, block_hash(run, block.number));
    blocks_.give(index);
}

void State::forget_record(std::uint32_t index) {
    unlink(index);
    record_chains_.remove(index, records_[index].key.low);
    records_.give(index);
    ++forgotten_;
}

}  // namespace morva::chat::protocol::capture
