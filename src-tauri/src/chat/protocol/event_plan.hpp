// An event's root read in one pass: every name that either envelope or any of its variants lists is known
// before any document is read, so each member of the root is sorted by one lookup, and each table then reads
// its members from a set of bits, in key order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "chat/protocol/json_view.hpp"
#include "chat/protocol/name_lookup.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol::walk {

// The tables of both envelopes and their unions list at most this many different names: a set of them is a word.
inline constexpr std::size_t kMaxEventNames = 64;

// Names of an event's root by id, one bit each. Ids are the names' ranks in key order, so a set's names come out
// in key order.
using NameSet = std::uint64_t;

inline NameSet name_bit(std::size_t id) { return NameSet{1} << id; }

// One table that an event's root holds: an envelope's own members, or a variant's.
struct RootTable {
    const MemberIndex* index = nullptr;
    NameSet names = 0;
    std::array<std::uint8_t, kMaxEventNames> positions{};  // by id: the member's position in the table

    // The positions of `present`'s members in the table, as a set of the table's positions.
    std::uint64_t positions_of(NameSet present) const {
        std::uint64_t set = 0;
        for (NameSet ids = present & names; ids != 0; ids &= ids - 1) {
            set |= std::uint64_t{1} << positions[std::countr_zero(ids)];
        }
        return set;
    }
};

// What an event's root holds in one scope: the envelope's members, its union's tag, and each variant's members.
struct ScopePlan {
    RootTable own;
    int tag = -1;                    // the tag's id
    NameSet neighbours = 0;          // the envelope's own members and the tag: what no variant lists
    std::vector<RootTable> variants;  // in the union's order
};

// The members of one event's root, sorted by id: the last value of each known name, and the least name that
// no table lists.
template <JsonView View>
struct RootMembers {
    union Slot {
        Slot() {}
        View value;
    };
    std::array<Slot, kMaxEventNames> slots;  // set where `present` says
    NameSet present = 0;
    std::optional<std::string_view> least_unknown;

    std::optional<View> find(int id) const {
        if (id < 0 || !(present & name_bit(std::size_t(id)))) return std::nullopt;
        return slots[id].value;
    }
    const View& value(std::size_t id) const { return slots[id].value; }
};

// One table's members in an event's root, as the walk reads a table's members: their positions in the table,
// the first other member in key order, and each present one in key order.
template <JsonView View>
struct RootScan {
    RootScan(const RootTable& table, const RootMembers<View>& root,
             std::optional<std::string_view> first_other = std::nullopt)
        : table(table), root(root), present(table.positions_of(root.present)), first_other(first_other) {}

    template <class Visit>
    bool each(Visit&& visit) const {
        for (NameSet ids = root.present & table.names; ids != 0; ids &= ids - 1) {
            const auto id = std::size_t(std::countr_zero(ids));
            if (!visit(std::size_t(table.positions[id]), root.value(id))) return false;
        }
        return true;
    }

    const RootTable& table;
    const RootMembers<View>& root;
    std::uint64_t present;
    std::optional<std::string_view> first_other;
};

class EventPlan {
public:
    // Throws std::logic_error when the tables list more than kMaxEventNames names.
    EventPlan();

    const ScopePlan& scope(ChatProtocolEvent::Scope scope) const {
        return scopes_[scope == ChatProtocolEvent::Scope::Run ? 0 : 1];
    }
    int scope_id() const { return scope_id_; }
    int version_id() const { return version_id_; }
    std::string_view name(std::size_t id) const { return names_.names()[id]; }

    // Every member of `root`, an object, sorted by one pass.
    template <JsonView View>
    void sort(const View& root, RootMembers<View>& members) const {
        int previous = -1;
        root.members([&](std::string_view key, const View& value) {
            const int id = position(key, previous);
            if (id < 0) {
                if (!members.least_unknown || key < *members.least_unknown) members.least_unknown = key;
                return true;
            }
            new (&members.slots[id].value) View(value);
            members.present |= name_bit(std::size_t(id));
            previous = id;
            return true;
        });
    }

    // The least member of `root` that neither the envelope nor the variant lists, nor the tag.
    template <JsonView View>
    std::optional<std::string_view> first_other(const ScopePlan& scope, const RootTable& variant,
                                                const RootMembers<View>& root) const {
        const NameSet known = root.present & ~scope.neighbours & ~variant.names;
        if (!known) return root.least_unknown;
        const auto least = name(std::size_t(std::countr_zero(known)));
        return !root.least_unknown || least < *root.least_unknown ? least : *root.least_unknown;
    }

private:
    // The name's id, looking first at the names that follow `previous` in either envelope's key order: an
    // event written back holds its envelope's members in key order, with its variant's among them.
    int position(std::string_view name, int previous) const {
        for (const auto& next : next_in_envelope_) {
            const int expected = next[std::size_t(previous + 1)];
            if (expected >= 0 && same_name(names_.names()[expected], name)) return expected;
        }
        return names_.position(name);
    }

    NameIndex names_;  // in key order
    std::array<ScopePlan, 2> scopes_;
    // For each scope, by id + 1 (0 for the start): the next id of the envelope's own members or tag, or -1.
    std::array<std::vector<int>, 2> next_in_envelope_;
    int scope_id_ = -1;
    int version_id_ = -1;
};

// The plan of an event's root; build_lookups() has built it.
const EventPlan& event_plan();

}  // namespace morva::chat::protocol::walk
