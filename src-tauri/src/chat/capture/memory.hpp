// The memory of a capture's state: pages taken from the system and counted against a budget, so that what the
// state counts is what it takes, whichever thread takes it; items of one kind in chunks of those pages, known by
// their index; and the heads of hash chains through them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/platform.hpp"

namespace morva::chat::protocol::capture {

inline constexpr std::uint32_t kNone = UINT32_MAX;

class Pages {
public:
    explicit Pages(std::size_t budget) : budget_(budget) {}
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;

    std::size_t bytes() const { return bytes_; }
    bool affords(std::size_t more) const { return bytes_ + more <= budget_; }

    // Zeroed pages; std::bad_alloc when the system has none.
    void* take(std::size_t bytes) {
        void* pages = platform::take_pages(bytes);
        if (!pages) throw std::bad_alloc();
        bytes_ += bytes;
        return pages;
    }
    void release(void* pages, std::size_t bytes) {
        platform::release_pages(pages, bytes);
        bytes_ -= bytes;
    }

private:
    std::size_t budget_;
    std::size_t bytes_ = 0;
};

// Items of one kind (trivially copyable, with a `chain()` that links a free item to the next) in chunks of
// pages, known by their index. Chunks are taken as items are needed and given back only at the end: an item
// freed is the next one taken, whatever it is used for.
template <class Item>
class Pool {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
    static constexpr std::uint32_t kPerChunk = kChunkBytes / sizeof(Item);

    explicit Pool(Pages& pages) : pages_(pages) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        for (Item* chunk : chunks_) pages_.release(chunk, kChunkBytes);
    }

    Item& operator[](std::uint32_t index) { return chunks_[index / kPerChunk][index % kPerChunk]; }
    bool has_free() const { return free_ != kNone; }

    // A free item, as a new one.
    std::uint32_t take() {
        const std::uint32_t index = free_;
        Item& item = (*this)[index];
        free_ = item.chain();
        item = Item{};
        return index;
    }
    void give(std::uint32_t index) {
        (*this)[index].chain() = free_;
        free_ = index;
    }

    // A chunk more, of free items.
    void grow() {
        chunks_.reserve(chunks_.size() + 1);
        auto* chunk = static_cast<Item*>(pages_.take(kChunkBytes));
        chunks_.push_back(chunk);
        const auto first = std::uint32_t((chunks_.size() - 1) * kPerChunk);
        for (std::uint32_t i = kPerChunk; i-- > 0;) {
            Item* item = new (chunk + i) Item{};
            item->chain() = free_;
            free_ = first + i;
        }
    }

private:
    Pages& pages_;
    std::vector<Item*> chunks_;
    std::uint32_t free_ = kNone;
};

// The heads of chains of items by their hash; an item's `chain()` links it to the next of its chain. Twice as many
// heads when there are more items than heads, if the budget affords them: else the chains grow longer.
template <class Item>
class Chains {
public:
    Chains(Pages& pages, Pool<Item>& pool) : pages_(pages), pool_(pool) { heads_ = make(kFirstHeads); }
    Chains(const Chains&) = delete;
    Chains& operator=(const Chains&) = delete;
    ~Chains() { pages_.release(heads_, count_ * sizeof(std::uint32_t)); }

    // The first item of the chain of `hash`; then follow each item's `chain()`.
    std::uint32_t first(std::uint64_t hash) const { return heads_[hash & (count_ - 1)]; }

    template <class HashOf>
    void insert(std::uint32_t index, std::uint64_t hash, HashOf hash_of) {
        if (++items_ > count_ && pages_.affords(2 * count_ * sizeof(std::uint32_t))) grow(hash_of);
        std::uint32_t& head = heads_[hash & (count_ - 1)];
        pool_[index].chain() = head;
        head = index;
    }
    void remove(std::uint32_t index, std::uint64_t hash) {
        std::uint32_t* link = &heads_[hash & (count_ - 1)];
        while (*link != index) link = &pool_[*link].chain();
        *link = pool_[index].chain();
        --items_;
    }

private:
    static constexpr std::size_t kFirstHeads = 4096;

    std::uint32_t* make(std::size_t count) {
        auto* heads = static_cast<std::uint32_t*>(pages_.take(count * sizeof(std::uint32_t)));
        std::fill(heads, heads + count, kNone);
        count_ = count;
        return heads;
    }
    template <class HashOf>
    void grow(HashOf hash_of) {
        std::uint32_t* old = heads_;
        const std::size_t old_count = count_;
        heads_ = make(2 * old_count);
        for (std::size_t i = 0; i < old_count; ++i) {
            for (std::uint32_t index = old[i]; index != kNone;) {
                const std::uint32_t next = pool_[index].chain();
                std::uint32_t& head = heads_[hash_of(index) & (count_ - 1)];
                pool_[index].chain() = head;
                head = index;
                index = next;
            }
        }
        pages_.release(old, old_count * sizeof(std::uint32_t));
    }

    Pages& pages_;
    Pool<Item>& pool_;
    std::uint32_t* heads_ = nullptr;
    std::size_t count_ = 0;
    std::size_t items_ = 0;
};

}  // namespace morva::chat::protocol::capture
