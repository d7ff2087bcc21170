/*
 * Builds the reader's indexes of the protocol tables and hangs one on each type reached from the
 * run event, conversation event, sync result and sync request roots. NameIndex hashes names into
 * an open-addressed slot array. MemberIndex adds each member's rank in key order and a bit set of
 * the members that matter when missing. TypeLookup bundles these for a type and its variants.
 * build_all_lookups walks the types from those roots, checks that event variants stay apart from
 * their envelopes, and numbers every member table in the order its lookup was made.
 */
#include "chat/protocol/name_lookup.hpp"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "chat/protocol/messages.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol::walk {

NameIndex::NameIndex(std::vector<std::string_view> names) : names_(std::move(names)) {
    // The slot count is a power of two at least twice the number of names, so a mask replaces a
    // modulo and at least half the slots stay empty, which ends every probe in position(); five
    // names give 16 slots.
    std::size_t size = 8;
    while (size < 2 * names_.size()) size *= 2;
    slots_.assign(size, -1);
    for (std::size_t position = 0; position < names_.size(); ++position) {
        std::size_t slot = hash(names_[position]) & (size - 1);
        while (slots_[slot] >= 0) slot = (slot + 1) & (size - 1);
        // A name listed twice takes a second slot; position() returns whichever one the probe
        // reaches first.
        slots_[slot] = int(position);
    }
}

namespace {

template <class Items, class Name>
std::vector<std::string_view> names_of(const Items& items, Name name) {
    std::vector<std::string_view> names;
    for (const auto& item : items) names.push_back(name(item));
    return names;
}

}  // namespace

MemberIndex::MemberIndex(const std::vector<MemberDescriptor>& table, Owner owner)
    : table_(&table), names_(names_of(table, [](const MemberDescriptor& member) { return member.name; })),
      owner_(owner) {
    if (table.size() > kMaxMembers) throw std::logic_error("a protocol table lists more than 64 members");
    for (std::size_t position = 0; position < table.size(); ++position) in_key_order_.push_back(std::uint8_t(position));
    // Names compare by bytes, as std::string_view orders them; rank_ then inverts this order so
    // that rank_[position] gives the rank that position(name, next) resumes after.
    std::sort(in_key_order_.begin(), in_key_order_.end(),
              [&](std::uint8_t a, std::uint8_t b) { return table[a].name < table[b].name; });
    for (std::size_t rank = 0; rank < in_key_order_.size(); ++rank) rank_[in_key_order_[rank]] = std::uint8_t(rank);
    for (std::size_t position = 0; position < table.size(); ++position) {
        // Members omitted when absent need nothing when missing, so only the others get the bit at
        // their position.
        if (table[position].presence == Presence::OmittedWhenAbsent) continue;
        noted_when_missing_ |= std::uint64_t{1} << position;
    }
    version_position_ = position(kVersionMember);
}

namespace {

TypeLookup lookup_for(const TypeDescriptor& type) {
    const bool enumeration = type.form == Form::Enumeration;
    // Enumerations index their values and every other form indexes its variants' tags, so a record
    // gets an empty NameIndex.
    TypeLookup lookup{
        MemberIndex(type.members, {&type}),
        NameIndex(enumeration ? type.values
                              : names_of(type.variants, [](const VariantDescriptor& variant) { return variant.tag; })),
        {},
        {}};
    for (const auto& variant : type.variants) lookup.variants.emplace_back(variant.members, Owner{&type, variant.tag});
    // Only enumerations and tagged unions get an expected list; other forms leave it empty.
    if (enumeration) {
        append_expected_list(lookup.expected_names, type.values, [](std::string_view value) { return value; });
    } else if (type.form == Form::TaggedUnion) {
        append_expected_list(lookup.expected_names, type.variants,
                             [](const VariantDescriptor& variant) { return variant.tag; });
    }
    return lookup;
}

// The lookups live here for the rest of the run; each type points at its own.
void add_lookups(const TypeDescriptor& type, std::deque<TypeLookup>& lookups) {
    // Setting type.lookup before recursing stops a type that reaches itself; a deque keeps each
    // lookup's address when more are appended behind it.
    if (type.lookup) return;
    type.lookup = &lookups.emplace_back(lookup_for(type));
    const auto add_members = [&](const std::vector<MemberDescriptor>& table) {
        for (const auto& member : table) {
            if (member.kind.type) add_lookups(*member.kind.type, lookups);
        }
    };
    add_members(type.members);
    for (const auto& variant : type.variants) add_members(variant.members);
    if (type.merged) add_lookups(*type.merged, lookups);
}

// The walk reads an event's variant from the members that the envelope and the tag leave, so no variant may
// list either (the writer would write such a key twice).
void require_variants_apart(const TypeDescriptor& envelope) {
    // Requires an envelope whose merged union is set.
    const auto& event = *envelope.merged;
    for (const auto& variant : event.variants) {
        for (const auto& member : variant.members) {
            const auto same = [&](const MemberDescriptor& own) { return own.name == member.name; };
            if (member.name == event.tag_key || std::any_of(envelope.members.begin(), envelope.members.end(), same)) {
                throw std::logic_error("an event's variant lists its envelope's member or its tag");
            }
        }
    }
}

}  // namespace

namespace {

std::deque<TypeLookup>& all_lookups() {
    static std::deque<TypeLookup> lookups;
    return lookups;
}

}  // namespace

bool build_all_lookups() {
    auto& lookups = all_lookups();
    for (const auto scope : {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation}) {
        require_variants_apart(envelope_of(scope));
        add_lookups(envelope_of(scope), lookups);
    }
    add_lookups(tables::ChatSyncResult, lookups);
    add_lookups(tables::ChatSyncRequest, lookups);
    // Ids run from 0 without gaps: each lookup's own table, then its variants', in deque order,
    // the same tables that table_count sums.
    std::size_t id = 0;
    for (auto& lookup : lookups) {
        lookup.members.set_id(id++);
        for (auto& variant : lookup.variants) variant.set_id(id++);
    }
    return true;
}

std::size_t table_count() {
    // Builds first, so the count is never taken over an empty deque.
    build_lookups();
    std::size_t count = 0;
    for (const auto& lookup : all_lookups()) count += 1 + lookup.variants.size();
    return count;
}

}  // namespace morva::chat::protocol::walk
