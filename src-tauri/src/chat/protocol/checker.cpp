#include "chat/protocol/checker.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "chat/protocol/near_miss.hpp"
#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol {
namespace walk {

NameIndex::NameIndex(std::vector<std::string_view> names) : names_(std::move(names)) {
    std::size_t size = 8;
    while (size < 2 * names_.size()) size *= 2;
    slots_.assign(size, -1);
    for (std::size_t position = 0; position < names_.size(); ++position) {
        std::size_t slot = hash(names_[position]) & (size - 1);
        while (slots_[slot] >= 0) slot = (slot + 1) & (size - 1);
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
    std::sort(in_key_order_.begin(), in_key_order_.end(),
              [&](std::uint8_t a, std::uint8_t b) { return table[a].name < table[b].name; });
    for (std::size_t rank = 0; rank < in_key_order_.size(); ++rank) rank_[in_key_order_[rank]] = std::uint8_t(rank);
    for (std::size_t position = 0; position < table.size(); ++position) {
        if (table[position].presence == Presence::OmittedWhenAbsent) continue;
        noted_when_missing_ |= std::uint64_t{1} << position;
    }
    version_position_ = position(kVersionMember);
}

namespace {

using Table = std::vector<MemberDescriptor>;

// Values by their key's address, in a flat open-addressing table: the walk looks one up for each object that it
// reads, where a map's hash and division would cost more than the rest of the lookup. The values stay where
// `values` holds them.
template <class Key, class Value>
class ByAddress {
public:
    // Built once; cold, so that the lookups' hot path does not carry the building.
    [[gnu::cold]] explicit ByAddress(const std::unordered_map<const Key*, Value>& values) {
        std::size_t size = 2;
        while (size < 4 * values.size()) size *= 2;
        slots_.resize(size);
        shift_ = 64 - std::countr_zero(size);
        for (const auto& [key, value] : values) {
            std::size_t slot = slot_of(key);
            while (slots_[slot].key) slot = (slot + 1) & (size - 1);
            slots_[slot] = {key, &value};
        }
    }

    const Value& at(const Key* key) const {
        for (std::size_t slot = slot_of(key);; slot = (slot + 1) & (slots_.size() - 1)) {
            if (slots_[slot].key == key) return *slots_[slot].value;
            if (!slots_[slot].key) throw std::logic_error("a protocol table that no document's root reaches");
        }
    }

private:
    struct Slot {
        const Key* key = nullptr;
        const Value* value = nullptr;
    };

    std::size_t slot_of(const Key* key) const {
        return std::size_t((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15u) >> shift_);
    }

    std::vector<Slot> slots_;
    int shift_ = 0;
};

// "one of `a`, `b`, `c`": an enumeration's values or a union's tags.
std::string expected_names(const TypeDescriptor& type) {
    std::string out;
    if (type.form == Form::Enumeration) {
        append_expected_list(out, type.values, [](std::string_view value) { return value; });
    } else {
        append_expected_list(out, type.variants, [](const VariantDescriptor& variant) { return variant.tag; });
    }
    return out;
}

// What the walk looks up in the tables that the documents' roots reach, built once: the member indexes, the
// unions' variants by tag, and the expected names of the unions and enumerations (a refused stream names them
// often).
struct Indexes {
    std::unordered_map<const Table*, MemberIndex> tables;
    std::unordered_map<const TypeDescriptor*, NameIndex> variants;
    std::unordered_map<const TypeDescriptor*, std::string> expected_names;
};

void index_tables(const TypeDescriptor& type, Indexes& indexes) {
    if (type.form == Form::TaggedUnion) {
        indexes.variants.try_emplace(&type, names_of(type.variants, [](const auto& variant) { return variant.tag; }));
    }
    if (type.form == Form::TaggedUnion || type.form == Form::Enumeration) {
        indexes.expected_names.try_emplace(&type, expected_names(type));
    }
    const auto add = [&](const Table& table, std::string_view tag) {
        if (!indexes.tables.try_emplace(&table, table, Owner{&type, tag}).second) return;
        for (const auto& member : table) {
            if (member.kind.type) index_tables(*member.kind.type, indexes);
        }
    };
    add(type.members, {});
    for (const auto& variant : type.variants) add(variant.members, variant.tag);
    if (type.merged) index_tables(*type.merged, indexes);
}

// The walk reads an event's variant from the members that the envelope and the tag leave, so no variant may
// list either (the writer would write such a key twice).
void require_variants_apart(const TypeDescriptor& envelope) {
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

Indexes index_all_tables() {
    Indexes indexes;
    for (const auto scope : {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation}) {
        require_variants_apart(envelope_of(scope));
        index_tables(envelope_of(scope), indexes);
    }
    index_tables(tables::ChatSyncResult, indexes);
    index_tables(tables::ChatSyncRequest, indexes);
    return indexes;
}

}  // namespace

// The walk reaches only the tables and types indexed from the documents' roots.
const Indexes& all_indexes() {
    static const Indexes indexes = index_all_tables();
    return indexes;
}

const MemberIndex& member_index(const Table& table) {
    static const ByAddress<Table, MemberIndex> indexes(all_indexes().tables);
    return indexes.at(&table);
}

const NameIndex& variant_index(const TypeDescriptor& union_type) {
    static const ByAddress<TypeDescriptor, NameIndex> indexes(all_indexes().variants);
    return indexes.at(&union_type);
}

namespace {

// "not a member of PlanDocument", "not a member of a run_started event" (of another union: its name).
std::string not_a_member(Owner owner) {
    constexpr std::string_view kNotAMember = "not a member of ";
    std::string out;
    if (owner.tag.empty()) return out.append(kNotAMember).append(owner.type->name);
    const bool vowel = std::string_view("aeiou").find(owner.tag.front()) != std::string_view::npos;
    const std::string_view article = vowel ? "an " : "a ";
    const std::string_view noun = owner.type->name.ends_with("Event") ? std::string_view("event") : owner.type->name;
    out.reserve(kNotAMember.size() + article.size() + owner.tag.size() + 1 + noun.size());
    return out.append(kNotAMember).append(article).append(owner.tag).append(" ").append(noun);
}

// What the writer writes for a member of the presence class that holds no value, after how it was read.
std::string without_value(std::string_view as_read, Presence presence) {
    const auto written = written_without_value(presence);
    if (!written) return std::string(as_read) + "; left out when it has no value";
    return std::string(as_read) + "; written as " + written->dump();
}

}  // namespace

void explain(Refusal& refusal, const NonCanonical& why, const Json& number) {
    switch (why.kind) {
        case NonCanonical::Kind::NotAMember:
            refusal.reason = not_a_member(why.table->owner());
            refusal.hint = near_absent_member(why.name, why.table->table(), why.present);
            return;
        case NonCanonical::Kind::LeftOut: refusal.reason = without_value("left out", why.presence); return;
        case NonCanonical::Kind::Null: refusal.reason = without_value("null", why.presence); return;
        case NonCanonical::Kind::Number:
            refusal.reason = number.dump() + "; written as " + write_number(why.scalar, number).dump();
            return;
    }
}

std::string unknown_variant(std::string_view wire, const TypeDescriptor& type) {
    const auto& lists = all_indexes().expected_names;
    const auto listed = lists.find(&type);
    std::string unlisted;
    const std::string& names = listed != lists.end() ? listed->second : (unlisted = expected_names(type));
    constexpr std::string_view kUnknown = "unknown variant ";
    constexpr std::string_view kExpected = ", expected ";
    std::string out;
    out.reserve(kUnknown.size() + wire.size() + 2 + kExpected.size() + names.size());
    out += kUnknown;
    append_backquoted(out, wire);
    return out.append(kExpected).append(names);
}

std::string near_name(std::string_view name, const TypeDescriptor& type) {
    NearMiss near(name);
    for (const auto value : type.values) near.consider(value);
    for (const auto& variant : type.variants) near.consider(variant.tag);
    return std::string(near.best());
}

Refusal with_near_name(Refusal refusal, std::string_view name, const TypeDescriptor& type) {
    refusal.hint = near_name(name, type);
    return refusal;
}

std::string near_absent_member(std::string_view name, const std::vector<MemberDescriptor>& table,
                               std::uint64_t present) {
    NearMiss near(name);
    for (std::size_t position = 0; position < table.size(); ++position) {
        if (!(present >> position & 1)) near.consider(table[position].name);
    }
    return std::string(near.best());
}

}  // namespace walk

EventCheck check_event(const Json& input) {
    walk::Walk<TreeView> walk;
    Json value;
    EventCheck out{std::nullopt, walk.event(TreeView(input), &value)};
    if (walk.read()) out.event = ChatProtocolEvent{*walk.scope(), std::move(value)};
    return out;
}

SyncCheck check_sync(DocumentKind kind, const Json& input) {
    walk::Walk<TreeView> walk;
    Json value;
    SyncCheck out{std::nullopt, sync::check_sync(walk, kind, TreeView(input), &value)};
    if (walk.read()) out.value = std::move(value);
    return out;
}

template <class Document>
DocumentRead<Document> read_document(DocumentKind kind, const Json& input) {
    auto checked = check_sync(kind, input);
    if (checked.refusal) return {std::nullopt, std::move(checked.refusal)};
    return {Document{std::move(*checked.value)}, std::nullopt};
}

DocumentRead<ChatSyncResult> read_chat_sync_result(const Json& input) {
    return read_document<ChatSyncResult>(DocumentKind::SyncResult, input);
}

DocumentRead<ChatSyncRequest> read_chat_sync_request(const Json& input) {
    return read_document<ChatSyncRequest>(DocumentKind::SyncRequest, input);
}

std::optional<Refusal> check_document(DocumentKind kind, const Json& input) {
    return sync::check_document(kind, TreeView(input));
}

DocumentKind kind_by_members(const Json& input) { return sync::kind_by_members(TreeView(input)); }

ReadResult read_chat_protocol_event(const Json& input) {
    auto checked = check_event(input);
    if (checked.refusal) return {std::nullopt, std::move(checked.refusal)};
    return {std::move(checked.event), std::nullopt};
}

std::optional<std::string> validate_envelope(const ChatProtocolEvent& event) {
    const TreeView envelope(event.value);
    auto refusal = walk::Walk<TreeView>::envelope_refusal(event.scope, envelope.find(kVersionMember),
                                                          envelope.find(kScopeMember));
    if (!refusal) return std::nullopt;
    return std::move(refusal->message);
}

}  // namespace morva::chat::protocol
