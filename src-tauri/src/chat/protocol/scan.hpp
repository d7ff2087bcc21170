// An object's members sorted by the table that reads them, in one pass over the object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "chat/protocol/json_view.hpp"
#include "chat/protocol/name_lookup.hpp"

namespace morva::chat::protocol::walk {

// Members of the same object that another table reads: the union's tag and, for an event, the envelope's.
struct Neighbours {
    std::string_view tag_key;
    const MemberIndex* envelope = nullptr;
};

// Some of an object's members, in the view's order, for a walk that passes over the same object more than once
// (an event's root: its scope, the envelope's members, the variant's); more than it holds, and it says so.
template <JsonView View>
class Gathered {
public:
    static constexpr std::size_t kCapacity = 32;

    // False, and no longer whole, once full.
    bool add(std::string_view key, const View& value) {
        if (count_ == kCapacity) {
            whole_ = false;
            return false;
        }
        new (&slots_[count_++].entry) Entry{key, value};
        return true;
    }
    // Whether every member added is held.
    bool whole() const { return whole_; }

    template <class Visit>
    bool members(Visit&& visit) const {
        for (std::size_t at = 0; at < count_; ++at) {
            if (!visit(slots_[at].entry.key, slots_[at].entry.value)) return false;
        }
        return true;
    }

    // The key's last value.
    std::optional<View> find(std::string_view key) const {
        for (std::size_t at = count_; at-- > 0;) {
            if (same_name(slots_[at].entry.key, key)) return slots_[at].entry.value;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        std::string_view key;
        View value;
    };
    union Slot {
        Slot() {}
        Entry entry;
    };
    std::array<Slot, kCapacity> slots_;
    std::size_t count_ = 0;
    bool whole_ = true;
};

// An object's members as one table sees them: the value of each listed member (the last, for a repeated key),
// the first other member in key order, and the union's tag if a neighbour.
template <JsonView View>
struct Scan {
    union Slot {
        Slot() {}
        View value;
    };
    std::array<Slot, kMaxMembers> slots;  // set where `present` says
    std::uint64_t present = 0;
    std::uint64_t present_in_key_order = 0;  // the same members, by rank in key order
    std::optional<std::string_view> first_other;
    std::optional<View> tag;
    bool repeated = false;  // a listed member or the tag came more than once

    bool has(std::size_t position) const { return present >> position & 1; }
    const View& value(std::size_t position) const { return slots[position].value; }
};

// The members of `object` (a view, or the members gathered from one) that `index` lists. `others`, when given
// (by the envelope's pass, which leaves them to the variant's), gathers the members that are neither the
// table's nor the tag, and the first other member is not looked for.
template <JsonView View, class Members>
Scan<View> scanned(const MemberIndex& index, Neighbours neighbours, const Members& object,
                   Gathered<View>* others = nullptr) {
    Scan<View> scan;
    std::size_t next = 0;
    object.members([&](std::string_view key, const View& value) {
        if (const int position = index.position(key, next); position >= 0) {
            new (&scan.slots[position].value) View(value);
            const std::uint64_t bit = std::uint64_t{1} << position;
            scan.repeated |= (scan.present & bit) != 0;
            scan.present |= bit;
            scan.present_in_key_order |= std::uint64_t{1} << (next - 1);
        } else if (!neighbours.tag_key.empty() && same_name(key, neighbours.tag_key)) {
            scan.repeated |= scan.tag.has_value();
            scan.tag = value;
        } else if (others) {
            others->add(key, value);
        } else if (!neighbours.envelope || neighbours.envelope->position(key) < 0) {
            if (!scan.first_other || key < *scan.first_other) scan.first_other = key;
        }
        return true;
    });
    return scan;
}

}  // namespace morva::chat::protocol::walk
