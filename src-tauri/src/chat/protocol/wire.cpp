#include "chat/protocol/wire.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace morva::chat::protocol {
namespace {

// The wire names of ChatProtocolEvent::Scope, in its order.
constexpr std::string_view kScopeNames[] = {"run", "conversation"};

void append_backquoted(std::string& out, std::string_view name) {
    out += '`';
    out += name;
    out += '`';
}

std::string backquoted(std::string_view name) {
    std::string text;
    append_backquoted(text, name);
    return text;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`", from the names that `name` gives for the items.
template <typename Items, typename Name>
std::string expected_list(const Items& items, Name name) {
    std::string out = items.size() == 1 || items.size() == 2 ? "" : "one of ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += items.size() == 2 ? " or " : ", ";
        append_backquoted(out, name(items[i]));
    }
    return out;
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

}  // namespace

namespace messages {

std::string_view scalar_name(Scalar scalar) {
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

std::string object_name(const TypeDescriptor& type) {
    return (type.form == Form::Record ? "struct " : "enum ") + std::string(type.name);
}

std::string missing_field(std::string_view name) { return "missing field " + backquoted(name); }

std::string unknown_field(std::string_view name, const std::vector<MemberDescriptor>& members) {
    return "unknown field " + backquoted(name) + ", expected " +
           expected_list(members, [](const MemberDescriptor& member) { return member.name; });
}

std::string unknown_variant(std::string_view wire, const TypeDescriptor& type) {
    const auto tag = [](const VariantDescriptor& variant) { return variant.tag; };
    const auto expected = type.form == Form::Enumeration
                              ? expected_list(type.values, [](std::string_view value) { return value; })
                              : expected_list(type.variants, tag);
    return "unknown variant " + backquoted(wire) + ", expected " + expected;
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace messages

namespace {

using messages::scalar_name;

// Carries the message whole: what() would end it at the first NUL that a quoted input string brings.
struct ReadError {
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw ReadError{std::move(message)}; }

[[noreturn]] void invalid_type(const Json& value, std::string_view expected) {
    fail(messages::invalid_type(value, expected));
}

[[noreturn]] void invalid_value(const Json& value, std::string_view expected) {
    fail(messages::invalid_value(value, expected));
}

Json read_unsigned(const Json& value, Scalar scalar, std::uint64_t max) {
    if (json::is_unsigned_integer(value)) {
        if (value.get<std::uint64_t>() > max) invalid_value(value, scalar_name(scalar));
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer()) invalid_value(value, scalar_name(scalar));
    invalid_type(value, scalar_name(scalar));
}

Json read_named(const TypeDescriptor& type, const Json& value);

Json read_element(const ValueKind& kind, const Json& value) {
    switch (kind.scalar) {
        case Scalar::String:
            if (!value.is_string()) invalid_type(value, scalar_name(kind.scalar));
            return value;
        case Scalar::Bool:
            if (!value.is_boolean()) invalid_type(value, scalar_name(kind.scalar));
            return value;
        case Scalar::U8: return read_unsigned(value, kind.scalar, std::numeric_limits<std::uint8_t>::max());
        case Scalar::U32: return read_unsigned(value, kind.scalar, std::numeric_limits<std::uint32_t>::max());
        case Scalar::U64: return read_unsigned(value, kind.scalar, std::numeric_limits<std::uint64_t>::max());
        case Scalar::I64:
            if (json::is_unsigned_integer(value)) {
                if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                    invalid_value(value, scalar_name(kind.scalar));
                }
                return value;
            }
            if (!value.is_number_integer()) invalid_type(value, scalar_name(kind.scalar));
            return value;
        case Scalar::F32:
            if (!value.is_number()) invalid_type(value, scalar_name(kind.scalar));
            return static_cast<double>(narrow_to_f32(value.get<double>()));
        case Scalar::F64:
            if (!value.is_number()) invalid_type(value, scalar_name(kind.scalar));
            return value.get<double>();
        case Scalar::JsonValue: return value;
        case Scalar::Named: return read_named(*kind.type, value);
    }
    return value;
}

Json read_kind(const ValueKind& kind, const Json& value) {
    if (!kind.array) return read_element(kind, value);
    if (!value.is_array()) invalid_type(value, messages::kSequence);
    Json out = Json::array();
    for (const auto& element : value) out.push_back(read_element(kind, element));
    return out;
}

const MemberDescriptor* find_member(const std::vector<MemberDescriptor>& members, std::string_view name) {
    for (const auto& member : members) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

// Stores a present member's value; null stands for "no value" in every optional presence class.
void read_present(const MemberDescriptor& member, const Json& value, Json& out) {
    const bool optional = member.presence == Presence::Nullable || member.presence == Presence::OmittedWhenAbsent ||
                          member.presence == Presence::DefaultedToNull;
    if (value.is_null() && optional) return;
    out[std::string(member.name)] = read_kind(member.kind, value);
}

// Members that the input lacks: required ones fail, defaulted-to-zero ones take their default.
void complete_members(const std::vector<MemberDescriptor>& members, const Json& input, Json& out) {
    for (const auto& member : members) {
        if (input.contains(member.name)) continue;
        if (member.presence == Presence::Required) fail(messages::missing_field(member.name));
        if (member.presence == Presence::DefaultedToZero) out[std::string(member.name)] = 0u;
    }
}

// Reads the listed members of an object, visiting its members in key order. With `closed`, any other
// member fails; otherwise it is skipped.
void read_members(const std::vector<MemberDescriptor>& members, bool closed, const Json& object, Json& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto* member = find_member(members, it.key())) {
            read_present(*member, *it, out);
        } else if (closed) {
            fail(messages::unknown_field(it.key(), members));
        }
    }
    complete_members(members, object, out);
}

// The tag selects the variant; the variant's members are read from the same object.
void read_tagged(const TypeDescriptor& type, const Json& object, Json& out) {
    const auto tag = object.find(type.tag_key);
    if (tag == object.end()) fail(messages::missing_field(type.tag_key));
    if (!tag->is_string()) invalid_type(*tag, messages::kVariantIdentifier);
    const auto& wire = tag->get_ref<const std::string&>();
    for (const auto& variant : type.variants) {
        if (variant.tag != wire) continue;
        out[std::string(type.tag_key)] = wire;
        read_members(variant.members, false, object, out);
        return;
    }
    fail(messages::unknown_variant(wire, type));
}

// An envelope's own members are read first; the event's members come from what is left.
void read_envelope(const TypeDescriptor& type, const Json& object, Json& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto* member = find_member(type.members, it.key())) read_present(*member, *it, out);
    }
    complete_members(type.members, object, out);
    read_tagged(*type.merged, object, out);
}

Json read_named(const TypeDescriptor& type, const Json& value) {
    switch (type.form) {
        case Form::Enumeration: {
            if (!value.is_string()) invalid_type(value, messages::kVariantIdentifier);
            const auto& wire = value.get_ref<const std::string&>();
            for (const auto& allowed : type.values) {
                if (allowed == wire) return value;
            }
            fail(messages::unknown_variant(wire, type));
        }
        case Form::Record:
        case Form::TaggedUnion:
        case Form::Envelope: {
            if (!value.is_object()) invalid_type(value, messages::object_name(type));
            Json out = Json::object();
            if (type.form == Form::Record) read_members(type.members, type.closed, value, out);
            if (type.form == Form::TaggedUnion) read_tagged(type, value, out);
            if (type.form == Form::Envelope) read_envelope(type, value, out);
            return out;
        }
        case Form::UntaggedUnion: break;
    }
    invalid_type(value, type.name);
}

Json write_number(Scalar scalar, const Json& value) {
    if (scalar == Scalar::F32 || scalar == Scalar::F64) {
        double number = value.get<double>();
        // A value built in code may carry more precision than single; the wire holds the f32 widened exactly.
        if (scalar == Scalar::F32) number = narrow_to_f32(number);
        return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    // Non-negative integers travel as unsigned, whatever their declared signedness.
    if (json::is_unsigned_integer(value)) return value.get<std::uint64_t>();
    return value;
}

Json write_element(const ValueKind& kind, const Json& value) {
    switch (kind.scalar) {
        case Scalar::Named: return write_value(*kind.type, value);
        case Scalar::String:
        case Scalar::Bool:
        case Scalar::JsonValue: return value;
        default: return write_number(kind.scalar, value);
    }
}

Json write_kind(const ValueKind& kind, const Json& value) {
    if (!kind.array) return write_element(kind, value);
    Json out = Json::array();
    for (const auto& element : value) out.push_back(write_element(kind, element));
    return out;
}

void write_members(const std::vector<MemberDescriptor>& members, const Json& value, Json& out) {
    for (const auto& member : members) {
        const std::string name(member.name);
        const auto found = value.find(name);
        if (found != value.end() && !found->is_null()) {
            out[name] = write_kind(member.kind, *found);
        } else if (member.presence == Presence::DefaultedToZero) {
            out[name] = 0u;
        } else if (member.presence != Presence::OmittedWhenAbsent) {
            out[name] = nullptr;
        }
    }
}

// A value without a known tag cannot come from the reader: it is a programming error in the caller.
void write_tagged(const TypeDescriptor& type, const Json& value, Json& out) {
    const std::string tag_key(type.tag_key);
    const auto tag = value.find(tag_key);
    if (tag == value.end() || !tag->is_string()) {
        throw std::invalid_argument("cannot write " + std::string(type.name) + ": no string member `" + tag_key + "`");
    }
    for (const auto& variant : type.variants) {
        if (variant.tag != tag->get_ref<const std::string&>()) continue;
        out[tag_key] = *tag;
        write_members(variant.members, value, out);
        return;
    }
    throw std::invalid_argument("cannot write " + std::string(type.name) + ": unknown tag " + tag->dump());
}

}  // namespace

float narrow_to_f32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kRoundsToInfinity = kMax + 0x1p103;  // half a unit in the last place above the largest float
    if (!(std::fabs(value) > kMax)) return static_cast<float>(value);  // in range, or NaN
    return static_cast<float>(std::copysign(std::fabs(value) < kRoundsToInfinity ? kMax : HUGE_VAL, value));
}

Json write_value(const TypeDescriptor& type, const Json& value) {
    switch (type.form) {
        case Form::Enumeration: return value;
        case Form::Record: {
            Json out = Json::object();
            write_members(type.members, value, out);
            return out;
        }
        case Form::TaggedUnion: {
            Json out = Json::object();
            write_tagged(type, value, out);
            return out;
        }
        case Form::Envelope: {
            Json out = Json::object();
            write_members(type.members, value, out);
            write_tagged(*type.merged, value, out);
            return out;
        }
        case Form::UntaggedUnion: break;
    }
    return value;
}

const TypeDescriptor& ChatProtocolEvent::envelope() const {
    return scope == Scope::Run ? tables::ChatRunEventEnvelope : tables::ChatConversationEventEnvelope;
}

std::string_view ChatProtocolEvent::scope_name() const { return kScopeNames[int(scope)]; }

Json write_chat_protocol_event(const ChatProtocolEvent& event) {
    Json out = write_value(event.envelope(), event.value);
    out[std::string(kScopeMember)] = event.scope_name();
    return out;
}

std::optional<std::string> validate_envelope(const ChatProtocolEvent& event) {
    const auto version = event.value.value(kVersionMember, Json());
    if (!json::is_unsigned_integer(version) || version.get<std::uint64_t>() != CHAT_PROTOCOL_VERSION) {
        return "chat protocol version mismatch: expected " + std::to_string(CHAT_PROTOCOL_VERSION) +
               ", received " + version.dump();
    }
    if (event.value.value(kScopeMember, Json()) != Json(event.scope_name())) {
        const bool run = event.scope == ChatProtocolEvent::Scope::Run;
        return run ? "invalid run scope" : "invalid conversation scope";
    }
    return std::nullopt;
}

std::optional<ChatProtocolEvent::Scope> scope_named(std::string_view wire) {
    for (const auto scope : {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation}) {
        if (wire == kScopeNames[int(scope)]) return scope;
    }
    return std::nullopt;
}

ReadResult read_chat_protocol_event(const Json& input) {
    const auto scope = input.is_object() ? input.find(kScopeMember) : input.end();
    if (!input.is_object() || scope == input.end() || !scope->is_string()) {
        return {{}, std::string(messages::kScopeMissing)};
    }
    const auto path = scope_named(scope->get_ref<const std::string&>());
    if (!path) return {{}, std::string(messages::kUnknownScope)};

    ChatProtocolEvent event{*path};
    try {
        event.value = read_named(event.envelope(), input);
    } catch (ReadError& error) {
        return {{}, std::move(error.message)};
    }
    if (auto message = validate_envelope(event)) return {{}, *message};
    if (!json::strictly_equal(write_chat_protocol_event(event), input)) {
        return {{}, std::string(messages::kNonCanonical)};
    }
    return {std::move(event), {}};
}

}  // namespace morva::chat::protocol
