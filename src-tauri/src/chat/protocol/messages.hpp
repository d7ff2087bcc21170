// The words of the reader's refusals: the messages, and the reasons and hints that say why and what was meant.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/protocol/json_view.hpp"
#include "chat/protocol/model.hpp"
#include "chat/protocol/name_lookup.hpp"
#include "chat/protocol/near_miss.hpp"
#include "chat/protocol/path.hpp"
#include "chat/protocol/refusal.hpp"

namespace morva::chat::protocol::walk {

using json::Json;

inline void append_backquoted(std::string& out, std::string_view name) {
    out += '`';
    out += name;
    out += '`';
}

// Appends "`a`", "`a` or `b`", "one of `a`, `b`, `c`", from the names that `name` gives for the items; a
// union's list is long, so its length is reserved first.
template <typename Items, typename Name>
void append_expected_list(std::string& out, const Items& items, Name name) {
    std::size_t size = out.size() + 8;
    for (const auto& item : items) size += name(item).size() + 4;
    out.reserve(size);
    if (items.size() != 1 && items.size() != 2) out += "one of ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += items.size() == 2 ? " or " : ", ";
        append_backquoted(out, name(items[i]));
    }
}

inline std::string_view scalar_name(Scalar scalar) {
    switch (scalar) {
        case Scalar::String: return "a string";
        case Scalar::Bool: return "a boolean";
        case Scalar::U8: return "u8";
        case Scalar::U32: return "u32";
        case Scalar::U64: return "u64";
        case Scalar::I64: return "i64";
        case Scalar::F32: return "f32";
        case Scalar::F64: return "f64";
        default: return "any value";
    }
}

// What a value that is not an object was expected to be.
inline std::string object_name(const TypeDescriptor& type) {
    if (type.form == Form::Record) return "struct " + std::string(type.name);
    if (type.form == Form::TaggedUnion) return "internally tagged enum " + std::string(type.name);
    return "enum " + std::string(type.name);
}

inline std::string missing_field(std::string_view name) {
    std::string out = "missing field ";
    append_backquoted(out, name);
    return out;
}

inline std::string unknown_field(std::string_view name, const std::vector<MemberDescriptor>& members) {
    std::string out = "unknown field ";
    append_backquoted(out, name);
    out += ", expected ";
    append_expected_list(out, members, [](const MemberDescriptor& member) { return member.name; });
    return out;
}

// An enumeration's value or a tagged union's tag outside the type's table (the list of the expected ones is
// written once for each type, in its lookup).
std::string unknown_variant(std::string_view wire, const TypeDescriptor& type);

template <JsonView View>
Json to_json(const View& value) {
    switch (value.kind()) {
        case JsonKind::Null: return nullptr;
        case JsonKind::Bool: return value.boolean();
        case JsonKind::Unsigned: return value.unsigned_number();
        case JsonKind::Negative: return value.negative_number();
        case JsonKind::Float: return value.number();
        case JsonKind::String: return std::string(value.string());
        case JsonKind::Array: {
            Json out = Json::array();
            value.elements([&](std::size_t, const View& element) {
                out.push_back(to_json(element));
                return true;
            });
            return out;
        }
        case JsonKind::Object: break;
    }
    Json out = Json::object();
    value.members([&](std::string_view key, const View& member) {
        out[std::string(key)] = to_json(member);
        return true;
    });
    return out;
}

// The value as a message shows it: scalars by kind and JSON text, containers by kind alone.
template <JsonView View>
[[gnu::cold]] std::string described(const View& value) {
    const auto text = [&] { return to_json(value).dump(-1, ' ', false, Json::error_handler_t::replace); };
    switch (value.kind()) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return "boolean `" + text() + "`";
        case JsonKind::Unsigned:
        case JsonKind::Negative: return "integer `" + text() + "`";
        case JsonKind::Float: return "floating point `" + text() + "`";
        case JsonKind::String: return "string " + text();
        case JsonKind::Array: return "sequence";
        case JsonKind::Object: break;
    }
    return "map";
}

inline std::string no_hint() { return {}; }

// A member of `object` that `table` does not list and whose name nearly is `name`, or empty.
template <JsonView View>
[[gnu::cold]] std::string misspelt_member(std::string_view name, const std::vector<MemberDescriptor>& table,
                                          const View& object) {
    NearMiss near(name);
    object.members([&](std::string_view key, const View&) {
        const auto listed = [&](const MemberDescriptor& member) { return member.name == key; };
        if (std::none_of(table.begin(), table.end(), listed)) near.consider(key);
        return true;
    });
    return std::string(near.best());
}

// A refusal of `code` at `at` in as many words as asked for: `message` and `hint` are called only for the words
// needed.
template <class Message, class Hint = std::string (*)()>
[[gnu::cold]] Refusal worded(RefusalWords words, RefusalCode code, const Path& at, Message message,
                             Hint hint = no_hint) {
    Refusal refusal{.code = code};
    if (words == RefusalWords::None) return refusal;
    refusal.message = message();
    refusal.pointer = at.pointer();
    if (words == RefusalWords::All) refusal.hint = hint();
    return refusal;
}

// ---- Why, and what was meant ----

// Put in words out of line (messages.cpp), only for a refusal and for the first place that writing back
// changes, so that the walk's own steps stay small.

// Why writing back changes the first place that it changes.
struct Change {
    enum class Kind : std::uint8_t { NotAMember, LeftOut, Null, Number };
    Kind kind = Kind::NotAMember;
    const MemberIndex* table = nullptr;                    // NotAMember: the table read
    std::uint64_t present = 0;                             // NotAMember: its members in the object
    std::string_view name = {};                            // NotAMember: the member that the table lacks
    Presence presence = Presence::Required;                // LeftOut, Null: the member's
    Scalar scalar = Scalar::F64;                           // Number: the member's
};

// The refusal's reason and hint from what was noted, with the number as read (Number): "not a member of a
// run_started event", "missing; the writer writes it as null", "null; left out when it has no value", "1; written
// as 1.0".
// What the writer writes comes from the writer's own steps.
void explain(Refusal& refusal, const Change& why, const Json& number);

// The enumeration's value or the union's tag that `name` nearly is, or empty.
std::string near_name(std::string_view name, const TypeDescriptor& type);

// The table's member, not among the present ones, that `name` nearly is, or empty.
std::string near_absent_member(std::string_view name, const std::vector<MemberDescriptor>& table,
                               std::uint64_t present);

}  // namespace morva::chat::protocol::walk
