// Digests of a capture's values and ids: equal values have equal digests, as values compare in the canonical
// form (numbers by kind and value, arrays in order, objects as unordered maps in which a repeated name's last
// value counts); different values almost never do. Every digest is keyed by the process's seed (keyed_hash.hpp),
// so that no input can be made to collide: a digest is a keyed hash of the value's text or of its parts'.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "chat/protocol/json_view.hpp"
#include "chat/protocol/keyed_hash.hpp"

namespace morva::chat::protocol::capture::digest {

using keyed::combine;
using keyed::of_text;
using keyed::wide;
using keyed::Wide;

// An object's member: its name's digest and its value's.
inline std::uint64_t member(std::uint64_t key, std::uint64_t value) { return combine(key, value, 2); }

// Tags that keep the digests of values of different kinds apart.
enum Tag : std::uint64_t { kNull = 1, kBool, kUnsigned, kNegative, kFloat, kArray, kObject };

// The members of an object as they are read: a name that comes again replaces the value that it had. Parts
// are added, so that order does not count. A filter of the names' digests leaves the usual object, whose names
// all differ, one test a member; a large object with a name that may come again is sorted once at its end.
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
        return combine(kObject, sum_);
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
        case JsonKind::Null: return combine(kNull, 0);
        case JsonKind::Bool: return combine(kBool, value.boolean());
        case JsonKind::Unsigned: return combine(kUnsigned, value.unsigned_number());
        case JsonKind::Negative: return combine(kNegative, std::uint64_t(value.negative_number()));
        case JsonKind::Float: {
            const double number = value.number() + 0.0;  // -0.0 equals 0.0
            return combine(kFloat, std::bit_cast<std::uint64_t>(number));
        }
        case JsonKind::String: return of_text(value.string());
        case JsonKind::Array: {
            std::uint64_t sum = kArray;
            value.elements([&](std::size_t, const View& element) {
                sum = combine(sum, of(element));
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

// The digest of a sequence of values, each after a mark (a byte that says what the value is to the sequence):
// equal sequences have equal digests. Values are written as bytes, by kind, and hashed in chunks, so that a
// value costs a copy of its bytes rather than a hash of its own; a long text and a container added whole are
// written as their own digests. A container whose parts are added one by one is bracketed by open() and
// close(), so that parts never move from one container to the next unseen.
class Sequence {
public:
    void open() { put(kOpen, kArray); }
    void close(std::uint8_t mark) { put(mark, kArray); }

    template <JsonView View>
    void add(std::uint8_t mark, const View& value) {
        switch (value.kind()) {
            case JsonKind::Null: return put(mark, kNull);
            case JsonKind::Bool: return put(mark, kBool, std::uint64_t(value.boolean()));
            case JsonKind::Unsigned: return put(mark, kUnsigned, value.unsigned_number());
            case JsonKind::Negative: return put(mark, kNegative, std::uint64_t(value.negative_number()));
            case JsonKind::Float: return put(mark, kFloat, std::bit_cast<std::uint64_t>(value.number() + 0.0));
            case JsonKind::String: return text(mark, value.string());
            case JsonKind::Array:
            case JsonKind::Object: return put(mark, kObject, of(value));
        }
    }
    void add_digest(std::uint8_t mark, std::uint64_t digest) { put(mark, kObject, digest); }

    std::uint64_t digest() { return combine(chain_, of_text(std::string_view(buffer_, size_)), 3); }
    void clear() { size_ = 0, chain_ = 0; }

private:
    static constexpr std::size_t kBytes = 1024;
    static constexpr std::size_t kLongText = 64;  // longer texts are written as their digests
    static constexpr std::uint8_t kOpen = 0xFF;    // a mark that no value has

    void put(std::uint8_t mark, Tag tag) {
        room();
        buffer_[size_++] = char(mark);
        buffer_[size_++] = char(tag);
    }
    void put(std::uint8_t mark, Tag tag, std::uint64_t word) {
        put(mark, tag);
        std::memcpy(buffer_ + size_, &word, sizeof word);
        size_ += sizeof word;
    }
    void text(std::uint8_t mark, std::string_view text) {
        if (text.size() > kLongText) return put(mark, Tag(0), of_text(text));
        put(mark, Tag(kObject + 1), text.size());
        std::memcpy(buffer_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    // Room for a mark, a tag and the longest value after them; a full buffer goes into the chain.
    void room() {
        if (size_ + 2 + sizeof(std::uint64_t) + kLongText <= kBytes) return;
        chain_ = combine(chain_, of_text(std::string_view(buffer_, size_)), 3);
        size_ = 0;
    }

    char buffer_[kBytes];
    std::size_t size_ = 0;
    std::uint64_t chain_ = 0;
};

}  // namespace morva::chat::protocol::capture::digest
