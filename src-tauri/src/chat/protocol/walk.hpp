// The reader's steps and messages, written once over any JsonView; checker.cpp and document_checker.cpp
// run them over the two parsers' documents.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "chat/protocol/checker.hpp"
#include "chat/protocol/json_view.hpp"

// The walk reads an event as the tables describe it: the envelope's members, the tag, the event's members,
// each object's members in key order and then the missing ones in table order, stopping at the first
// refusal. What writing the event back would change (the canonical form) is noted where the walk meets it
// and refused only once the version and scope checks have passed.

namespace morva::chat::protocol::walk {

using json::Json;

inline constexpr std::string_view kNonCanonical = "chat protocol event contains unknown or non-canonical fields";
inline constexpr std::string_view kVariantIdentifier = "variant identifier";

// ---- Messages ----

inline void append_backquoted(std::string& out, std::string_view name) {
    out += '`';
    out += name;
    out += '`';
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
    return (type.form == Form::Record ? "struct " : "enum ") + std::string(type.name);
}

inline std::string missing_field(std::string_view name) {
    std::string out = "missing field ";
    append_backquoted(out, name);
    return out;
}

inline std::string unknown_field(std::string_view name, const std::vector<MemberDescriptor>& members) {
    std::string out = "unknown field ";
    append_backquoted(out, name);
    return out + ", expected " + expected_list(members, [](const MemberDescriptor& member) { return member.name; });
}

// An enumeration's value or a tagged union's tag outside the type's table.
inline std::string unknown_variant(std::string_view wire, const TypeDescriptor& type) {
    const auto tag = [](const VariantDescriptor& variant) { return variant.tag; };
    const auto expected = type.form == Form::Enumeration
                              ? expected_list(type.values, [](std::string_view value) { return value; })
                              : expected_list(type.variants, tag);
    std::string out = "unknown variant ";
    append_backquoted(out, wire);
    return out + ", expected " + expected;
}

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
std::string described(const View& value) {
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

// ---- Where ----

// A place in the document, linked to its parent on the walk's stack; written out only for a refusal.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;

    Path member(std::string_view name) const { return {this, name, 0, false}; }
    Path element(std::size_t at) const { return {this, {}, at, true}; }

    // RFC 6901: "/" before each token, "~" written "~0" and "/" written "~1".
    std::string pointer() const {
        if (!parent) return "";
        std::string out = parent->pointer() + "/";
        if (is_index) return out + std::to_string(index);
        for (const char c : key) {
            if (c == '~') {
                out += "~0";
            } else if (c == '/') {
                out += "~1";
            } else {
                out += c;
            }
        }
        return out;
    }
};

inline const Path kRoot;

// ---- The walk ----

inline const MemberDescriptor* find_member(const std::vector<MemberDescriptor>& members, std::string_view name) {
    for (const auto& member : members) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

inline bool optional_presence(Presence presence) {
    return presence == Presence::Nullable || presence == Presence::OmittedWhenAbsent ||
           presence == Presence::DefaultedToNull;
}

// What becomes of the members of an object that the table being read does not list.
enum class Others {
    Refused,       // a closed record: unknown members fail
    NonCanonical,  // written back without them
    Ignored,       // an envelope's own pass: the event's members come next
};

// Members of the same object that another table reads: the union's tag and, for an event, the envelope's.
struct Neighbours {
    std::string_view tag_key;
    const std::vector<MemberDescriptor>* envelope = nullptr;

    bool read_elsewhere(std::string_view name) const {
        return (!tag_key.empty() && name == tag_key) || (envelope && find_member(*envelope, name));
    }
};

// `out`, when given, receives the value as read (see ChatProtocolEvent); the lint passes none.
template <JsonView View>
class Walk {
public:
    std::optional<Refusal> event(const View& root, Json* out) {
        const auto scope_member = root.kind() == JsonKind::Object ? root.find(kScopeMember) : std::nullopt;
        if (!scope_member || scope_member->kind() != JsonKind::String) return refusal(kScopeMissing, kScopeMember);
        scope_ = scope_named(scope_member->string());
        if (!scope_) return refusal(kUnknownScope, kScopeMember);
        if (!named(envelope_of(*scope_), root, kRoot, out)) return std::move(refusal_);
        if (auto mismatch = envelope_refusal(*scope_, root)) return mismatch;
        read_ = true;
        if (non_canonical_at_) return Refusal{std::string(kNonCanonical), std::move(*non_canonical_at_)};
        return std::nullopt;
    }

    // The path that the scope chose, once read.
    std::optional<ChatProtocolEvent::Scope> scope() const { return scope_; }
    // Whether every step before the canonical-form check passed.
    bool read() const { return read_; }

    // The version check, then the scope check, on an envelope as read.
    static std::optional<Refusal> envelope_refusal(ChatProtocolEvent::Scope path, const View& envelope) {
        const auto version = envelope.find(kVersionMember);
        if (!version || version->kind() != JsonKind::Unsigned || version->unsigned_number() != CHAT_PROTOCOL_VERSION) {
            return refusal("chat protocol version mismatch: expected " + std::to_string(CHAT_PROTOCOL_VERSION) +
                               ", received " + (version ? to_json(*version) : Json()).dump(),
                           kVersionMember);
        }
        const auto scope = envelope.find(kScopeMember);
        if (!scope || scope->kind() != JsonKind::String || scope->string() != scope_name(path)) {
            const bool run = path == ChatProtocolEvent::Scope::Run;
            return refusal(run ? "invalid run scope" : "invalid conversation scope", kScopeMember);
        }
        return std::nullopt;
    }

private:
    static constexpr std::string_view kScopeMissing = "chat protocol scope is missing";
    static constexpr std::string_view kUnknownScope = "unknown chat protocol scope";

    static Refusal refusal(std::string_view message, std::string_view member) {
        return {std::string(message), kRoot.member(member).pointer()};
    }

    bool refuse(std::string message, const Path& at) {
        refusal_ = Refusal{std::move(message), at.pointer()};
        return false;
    }

    bool wrong_type(const View& value, std::string_view expected, const Path& at) {
        return refuse("invalid type: " + described(value) + ", expected " + std::string(expected), at);
    }

    bool out_of_range(const View& value, Scalar scalar, const Path& at) {
        return refuse("invalid value: " + described(value) + ", expected " + std::string(scalar_name(scalar)), at);
    }

    void non_canonical(const Path& at) {
        if (!non_canonical_at_) non_canonical_at_ = at.pointer();
    }

    bool named(const TypeDescriptor& type, const View& value, const Path& at, Json* out) {
        switch (type.form) {
            case Form::Enumeration: return enumeration(type, value, at, out);
            case Form::Record:
            case Form::TaggedUnion:
            case Form::Envelope:
                if (value.kind() != JsonKind::Object) return wrong_type(value, object_name(type), at);
                if (out) *out = Json::object();
                if (type.form == Form::Record) {
                    return members(type.members, type.closed ? Others::Refused : Others::NonCanonical, {}, value,
                                   at, out);
                }
                if (type.form == Form::TaggedUnion) return tagged(type, {type.tag_key}, value, at, out);
                // The envelope's own members first; the event's members come from the same object.
                return members(type.members, Others::Ignored, {}, value, at, out) &&
                       tagged(*type.merged, {type.merged->tag_key, &type.members}, value, at, out);
            case Form::UntaggedUnion: break;
        }
        return wrong_type(value, type.name, at);
    }

    bool enumeration(const TypeDescriptor& type, const View& value, const Path& at, Json* out) {
        if (value.kind() != JsonKind::String) return wrong_type(value, kVariantIdentifier, at);
        for (const auto allowed : type.values) {
            if (allowed != value.string()) continue;
            if (out) *out = std::string(allowed);
            return true;
        }
        return refuse(unknown_variant(value.string(), type), at);
    }

    // The tag selects the variant, whose members are read from the same object.
    bool tagged(const TypeDescriptor& type, Neighbours neighbours, const View& value, const Path& at, Json* out) {
        const auto tag_at = at.member(type.tag_key);
        const auto tag = value.find(type.tag_key);
        if (!tag) return refuse(missing_field(type.tag_key), tag_at);
        if (tag->kind() != JsonKind::String) return wrong_type(*tag, kVariantIdentifier, tag_at);
        for (const auto& variant : type.variants) {
            if (variant.tag != tag->string()) continue;
            if (out) (*out)[std::string(type.tag_key)] = std::string(variant.tag);
            return members(variant.members, Others::NonCanonical, neighbours, value, at, out);
        }
        return refuse(unknown_variant(tag->string(), type), tag_at);
    }

    // The present members in key order, then the missing ones in table order.
    bool members(const std::vector<MemberDescriptor>& table, Others others, Neighbours neighbours,
                 const View& value, const Path& at, Json* out) {
        std::uint64_t found = 0;  // table positions seen, for the first 64
        const bool read = value.members([&](std::string_view key, const View& member_value) {
            const auto member_at = at.member(key);
            if (const auto* member = find_member(table, key)) {
                if (const auto position = std::size_t(member - table.data()); position < 64) found |= 1ull << position;
                return present(*member, member_value, member_at, out);
            }
            if (others == Others::Refused) return refuse(unknown_field(key, table), member_at);
            if (others == Others::NonCanonical && !neighbours.read_elsewhere(key)) non_canonical(member_at);
            return true;
        });
        return read && complete(table, found, value, at, out);
    }

    bool complete(const std::vector<MemberDescriptor>& table, std::uint64_t found, const View& value, const Path& at,
                  Json* out) {
        for (std::size_t position = 0; position < table.size(); ++position) {
            const auto& member = table[position];
            if (position < 64 ? (found >> position & 1) : value.find(member.name).has_value()) continue;
            const auto member_at = at.member(member.name);
            if (member.presence == Presence::Required) return refuse(missing_field(member.name), member_at);
            if (member.presence == Presence::OmittedWhenAbsent) continue;
            // Written back as null or as its default.
            non_canonical(member_at);
            if (out && member.presence == Presence::DefaultedToZero) (*out)[std::string(member.name)] = 0u;
        }
        return true;
    }

    // A null is no value for every optional presence class.
    bool present(const MemberDescriptor& member, const View& value, const Path& at, Json* out) {
        const bool null = value.kind() == JsonKind::Null;
        if (null && optional_presence(member.presence)) {
            if (member.presence == Presence::OmittedWhenAbsent) non_canonical(at);  // written back without it
            return true;
        }
        // Only a free JSON value takes null here; written back, a defaulted-to-zero one becomes 0.
        if (null && member.presence == Presence::DefaultedToZero) non_canonical(at);
        return kind(member.kind, value, at, out ? &(*out)[std::string(member.name)] : nullptr);
    }

    bool kind(const ValueKind& kind, const View& value, const Path& at, Json* out) {
        if (!kind.array) return element(kind, value, at, out);
        if (value.kind() != JsonKind::Array) return wrong_type(value, "a sequence", at);
        if (out) *out = Json::array();
        return value.elements([&](std::size_t index, const View& item) {
            Json* slot = out ? &out->emplace_back() : nullptr;
            return element(kind, item, at.element(index), slot);
        });
    }

    bool element(const ValueKind& kind, const View& value, const Path& at, Json* out) {
        switch (kind.scalar) {
            case Scalar::String:
                if (value.kind() != JsonKind::String) return wrong_type(value, scalar_name(kind.scalar), at);
                if (out) *out = std::string(value.string());
                return true;
            case Scalar::Bool:
                if (value.kind() != JsonKind::Bool) return wrong_type(value, scalar_name(kind.scalar), at);
                if (out) *out = value.boolean();
                return true;
            case Scalar::U8: return unsigned_up_to<std::uint8_t>(value, kind.scalar, at, out);
            case Scalar::U32: return unsigned_up_to<std::uint32_t>(value, kind.scalar, at, out);
            case Scalar::U64: return unsigned_up_to<std::uint64_t>(value, kind.scalar, at, out);
            case Scalar::I64: return signed_integer(value, at, out);
            case Scalar::F32:
            case Scalar::F64: return floating(value, kind.scalar, at, out);
            case Scalar::JsonValue:
                if (out) *out = to_json(value);
                return true;
            case Scalar::Named: return named(*kind.type, value, at, out);
        }
        return true;
    }

    template <class Unsigned>
    bool unsigned_up_to(const View& value, Scalar scalar, const Path& at, Json* out) {
        return unsigned_integer(value, scalar, std::numeric_limits<Unsigned>::max(), at, out);
    }

    bool unsigned_integer(const View& value, Scalar scalar, std::uint64_t max, const Path& at, Json* out) {
        if (value.kind() == JsonKind::Negative) return out_of_range(value, scalar, at);
        if (value.kind() != JsonKind::Unsigned) return wrong_type(value, scalar_name(scalar), at);
        if (value.unsigned_number() > max) return out_of_range(value, scalar, at);
        if (out) *out = value.unsigned_number();
        return true;
    }

    bool signed_integer(const View& value, const Path& at, Json* out) {
        constexpr auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        if (value.kind() == JsonKind::Negative) {
            if (out) *out = value.negative_number();
            return true;
        }
        return unsigned_integer(value, Scalar::I64, max, at, out);
    }

    // Any number reads as a float. Written back, an integer becomes a floating-point number and an f32 its
    // single-precision rounding, so only floating-point input that the rounding keeps is canonical.
    bool floating(const View& value, Scalar scalar, const Path& at, Json* out) {
        const auto kind = value.kind();
        if (kind != JsonKind::Unsigned && kind != JsonKind::Negative && kind != JsonKind::Float) {
            return wrong_type(value, scalar_name(scalar), at);
        }
        double number = value.number();
        if (scalar == Scalar::F32) {
            const double rounded = narrow_to_f32(number);
            if (rounded != number) non_canonical(at);
            number = rounded;
        }
        if (kind != JsonKind::Float) non_canonical(at);
        if (out) *out = number;
        return true;
    }

    std::optional<Refusal> refusal_;
    std::optional<std::string> non_canonical_at_;
    std::optional<ChatProtocolEvent::Scope> scope_;
    bool read_ = false;
};

}  // namespace morva::chat::protocol::walk
