// How the walk finds names in the tables: a member by its name, a variant by its tag. Every type that a
// document's root reaches carries its lookup (TypeDescriptor::lookup), built once before any document is read.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chat/protocol/model.hpp"

namespace morva::chat::protocol::walk {

// Tables list at most this many members: an object's members are tracked in a 64-bit set.
inline constexpr std::size_t kMaxMembers = 64;

// Whether two names are equal, compared in words where a call to memcmp would cost more than the tables'
// short names do: a name shorter than a word as two overlapping halves of its own length.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const auto same = [&]<class Word>(Word, std::size_t at) {
        Word x;
        Word y;
        std::memcpy(&x, a.data() + at, sizeof x);
        std::memcpy(&y, b.data() + at, sizeof y);
        return x == y;
    };
    if (size >= sizeof(std::uint64_t)) {
        for (std::size_t at = 0; at + sizeof(std::uint64_t) < size; at += sizeof(std::uint64_t)) {
            if (!same(std::uint64_t{}, at)) return false;
        }
        return same(std::uint64_t{}, size - sizeof(std::uint64_t));
    }
    if (size >= sizeof(std::uint32_t)) {
        return same(std::uint32_t{}, 0) && same(std::uint32_t{}, size - sizeof(std::uint32_t));
    }
    if (size >= sizeof(std::uint16_t)) {
        return same(std::uint16_t{}, 0) && same(std::uint16_t{}, size - sizeof(std::uint16_t));
    }
    return size == 0 || a[0] == b[0];
}

// Names by their position in a list, through a small open-addressing hash table: the walk looks up every
// member of every object it reads, and every union's tag.
class NameIndex {
public:
    explicit NameIndex(std::vector<std::string_view> names = {});

    // The name's position in the list, or -1.
    int position(std::string_view name) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(name) & mask; slots_[slot] >= 0; slot = (slot + 1) & mask) {
            if (same_name(names_[slots_[slot]], name)) return slots_[slot];
        }
        return -1;
    }

    const std::vector<std::string_view>& names() const { return names_; }

private:
    // The length and three bytes tell the tables' names apart well enough.
    static std::size_t hash(std::string_view name) {
        if (name.empty()) return 0;
        const auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(name[i])); };
        std::uint64_t h = name.size() * 0x9E3779B97F4A7C15u;
        h ^= byte(0) * 0xC2B2AE3D27D4EB4Fu ^ byte(name.size() / 2) * 0x165667B19E3779F9u ^
             byte(name.size() - 1) * 0x85EBCA77C2B2AE63u;
        return std::size_t(h ^ (h >> 29));
    }

    std::vector<std::string_view> names_;
    std::vector<int> slots_;
};

// The type whose table of members the walk reads: a record's, or a union's variant's.
struct Owner {
    const TypeDescriptor* type = nullptr;
    std::string_view tag = {};  // the variant's
};

// A table's members by name, their positions in key order, and whose table it is.
class MemberIndex {
public:
    // Throws std::logic_error for a table longer than kMaxMembers.
    MemberIndex(const std::vector<MemberDescriptor>& table, Owner owner);

    // The member's position in the table, or -1.
    int position(std::string_view name) const { return names_.position(name); }

    // As position(name), looking first at the member of rank `next` in key order, where an object written
    // back has its next member; `next` becomes the rank after the member found.
    int position(std::string_view name, std::size_t& next) const {
        if (next < in_key_order_.size()) {
            const int expected = in_key_order_[next];
            if (same_name(names_.names()[expected], name)) {
                ++next;
                return expected;
            }
        }
        const int found = position(name);
        if (found >= 0) next = rank_[found] + 1;
        return found;
    }

    // The positions in key order.
    const std::vector<std::uint8_t>& in_key_order() const { return in_key_order_; }
    // The members that the walk has something to do for when missing: all but those omitted when absent.
    std::uint64_t noted_when_missing() const { return noted_when_missing_; }
    // The position of the member `protocolVersion`, or -1.
    int version_position() const { return version_position_; }
    const std::vector<MemberDescriptor>& table() const { return *table_; }
    Owner owner() const { return owner_; }
    // The table's number among all that the walk reads, from 0 to table_count(): a listener's key for it.
    std::size_t id() const { return id_; }
    void set_id(std::size_t id) { id_ = id; }

private:
    const std::vector<MemberDescriptor>* table_;
    NameIndex names_;
    std::vector<std::uint8_t> in_key_order_;
    std::array<std::uint8_t, kMaxMembers> rank_{};
    std::uint64_t noted_when_missing_ = 0;
    int version_position_ = -1;
    Owner owner_;
    std::size_t id_ = 0;
};

// What the walk looks up in one type.
struct TypeLookup {
    MemberIndex members;               // a record's or an envelope's own members
    NameIndex names;                   // a tagged union's variants by tag, an enumeration's values
    std::vector<MemberIndex> variants;  // and each variant's members, in the variants' order
    std::string expected_names;        // an enumeration's values or a union's tags: "one of `a`, `b`, `c`"
};

// Builds the lookup of every type that an event's or a sync document's root reaches, and checks what the walk
// assumes of the tables; throws std::logic_error when a table breaks it. True once built.
bool build_all_lookups();

// How many tables of members the walk reads (see MemberIndex::id).
std::size_t table_count();

// Builds the lookups on the first call; after it, a check of a flag.
inline void build_lookups() {
    static const bool built = build_all_lookups();
    (void)built;
}

// The type's lookup; build_lookups() has set it for every type that the walk reaches.
inline const TypeLookup& lookup_of(const TypeDescriptor& type) { return *type.lookup; }

}  // namespace morva::chat::protocol::walk
