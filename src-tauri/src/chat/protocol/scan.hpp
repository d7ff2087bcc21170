// An object's members sorted by the table that reads them, in one pass over the object.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "chat/protocol/json_view.hpp"
#include "chat/protocol/name_lookup.hpp"

namespace morva::chat::protocol::walk {

// An object's members as one table sees them: the value of each listed member (the last, for a repeated key),
// and the first other member in key order.
template <JsonView View>
struct Scan {
    union Slot {
        Slot() {}
        View value;
    };
    const MemberIndex* index = nullptr;
    std::array<Slot, kMaxMembers> slots;  // set where `present` says
    std::uint64_t present = 0;
    std::uint64_t present_in_key_order = 0;  // the same members, by rank in key order
    std::optional<std::string_view> first_other;

    // Calls visit(position, value) for each present member in key order while it returns true.
    template <class Visit>
    bool each(Visit&& visit) const {
        for (auto ranks = present_in_key_order; ranks != 0; ranks &= ranks - 1) {
            const std::size_t position = index->in_key_order()[std::countr_zero(ranks)];
            if (!visit(position, slots[position].value)) return false;
        }
        return true;
    }
};

// The members of `object` that `index` lists; a member named `neighbour` (a union's tag, which the union's table
// reads) is no other member.
template <JsonView View>
Scan<View> scanned(const MemberIndex& index, std::string_view neighbour, const View& object) {
    Scan<View> scan;
    scan.index = &index;
    std::size_t next = 0;
    object.members([&](std::string_view key, const View& value) {
        if (const int position = index.position(key, next); position >= 0) {
            new (&scan.slots[position].value) View(value);
            scan.present |= std::uint64_t{1} << position;
            scan.present_in_key_order |= std::uint64_t{1} << (next - 1);
        } else if (neighbour.empty() || !same_name(key, neighbour)) {
            if (!scan.first_other || key < *scan.first_other) scan.first_other = key;
        }
        return true;
    });
    return scan;
}

}  // namespace morva::chat::protocol::walk
