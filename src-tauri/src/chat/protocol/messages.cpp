#include "chat/protocol/messages.hpp"

#include "chat/protocol/near_miss.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol::walk {
namespace {

// "not a member of PlanDocument"; of an event's variant "not a member of a run_started event"; of another
// union's "not a member of a ChatRunSync whose kind is events".
std::string not_a_member(Owner owner) {
    constexpr std::string_view kNotAMember = "not a member of ";
    const auto& type = *owner.type;
    std::string out(kNotAMember);
    if (owner.tag.empty()) return out.append(type.name);
    if (!type.name.ends_with("Event")) return out.append("a ").append(type.name).append(" whose ").append(type.tag_key)
                                                 .append(" is ").append(owner.tag);
    // The tags are written in snake case from English words; a "u" starts them with the sound of "you".
    const bool vowel = std::string_view("aeio").find(owner.tag.front()) != std::string_view::npos;
    return out.append(vowel ? "an " : "a ").append(owner.tag).append(" event");
}

// What the writer writes for a member of the presence class that holds no value, after how it was read.
std::string without_value(std::string_view as_read, Presence presence) {
    const auto written = written_without_value(presence);
    if (!written) return std::string(as_read) + "; left out when it has no value";
    return std::string(as_read) + "; written as " + written->dump();
}

// A member left out that the writer writes even without a value: "missing; the writer writes it as null". A
// reader of the TypeScript types looks for "missing" where a member is not there.
std::string missing(Presence presence) {
    const auto written = written_without_value(presence);
    if (!written) return without_value("left out", presence);
    return "missing; the writer writes it as " + written->dump();
}

}  // namespace

void explain(Refusal& refusal, const Change& why, const Json& number) {
    switch (why.kind) {
        case Change::Kind::NotAMember:
            refusal.reason = not_a_member(why.table->owner());
            refusal.hint = near_absent_member(why.name, why.table->table(), why.present);
            return;
        case Change::Kind::LeftOut: refusal.reason = missing(why.presence); return;
        case Change::Kind::Null: refusal.reason = without_value("null", why.presence); return;
        case Change::Kind::Number:
            refusal.reason = number.dump() + "; written as " + write_number(why.scalar, number).dump();
            return;
    }
}

std::string unknown_variant(std::string_view wire, const TypeDescriptor& type) {
    const std::string& names = lookup_of(type).expected_names;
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

std::string near_absent_member(std::string_view name, const std::vector<MemberDescriptor>& table,
                               std::uint64_t present) {
    NearMiss near(name);
    for (std::size_t position = 0; position < table.size(); ++position) {
        if (!(present >> position & 1)) near.consider(table[position].name);
    }
    return std::string(near.best());
}

}  // namespace morva::chat::protocol::walk
