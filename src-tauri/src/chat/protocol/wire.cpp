/*
 * Turns read-form JSON values of the chat protocol back into their wire form by walking the
 * descriptor tables. write_value switches on a type's form. Records and envelopes go through
 * write_members, which writes each listed member by its kind: arrays element by element, named
 * kinds by recursing into write_value, numbers through write_number. A member with no value is
 * written by its presence class instead. Tagged unions and envelopes go through write_tagged,
 * which picks the variant whose tag equals the value's tag member. Envelopes also get a scope
 * string chosen by which of the two envelope tables the type is, read from kScopeNames by the
 * enum's position.
 */
#include "chat/protocol/wire.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace morva::chat::protocol {
namespace {

// The wire names of ChatProtocolEvent::Scope, in its order.
constexpr std::string_view kScopeNames[] = {"run", "conversation"};

}  // namespace

// Float kinds are first narrowed by written_float for the scalar. Integers holding a non-negative
// value come out as uint64. Every other value, negative integers included, is returned unchanged.
Json write_number(Scalar scalar, const Json& value) {
    if (scalar == Scalar::F32 || scalar == Scalar::F64) {
        // A value built in code may carry more precision than single; the wire holds the f32 widened exactly.
        const double number = written_float(scalar, value.get<double>());
        // JSON has no infinity or NaN, so a number that is not finite after narrowing is written
        // as null.
        return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    // Non-negative integers travel as unsigned, whatever their declared signedness.
    if (json::is_unsigned_integer(value)) return value.get<std::uint64_t>();
    return value;
}

// unvalued_form maps the presence class to one of three forms. Null breaks to the shared return,
// which also catches any value that the switch does not name.
std::optional<Json> written_without_value(Presence presence) {
    switch (unvalued_form(presence)) {
        case Unvalued::LeftOut: return std::nullopt;
        // The unsigned zero matches how write_number writes non-negative integers.
        case Unvalued::Zero: return Json(0u);
        case Unvalued::Null: break;
    }
    return Json(nullptr);
}

namespace {

// Named kinds recurse through the named type's descriptor, so kind.type must point at one.
// Strings, bools and raw JSON are copied as they are, and every other scalar is a number.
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
    // For an array kind, each element is written by the same element rule and the result is always
    // a fresh array.
    if (!kind.array) return write_element(kind, value);
    Json out = Json::array();
    for (const auto& element : value) out.push_back(write_element(kind, element));
    return out;
}

// Iterates the descriptor's members, not the value's, so any member of value that the descriptor
// does not list is dropped. A member that is present but null counts as having no value. For
// example, a null member whose presence is LeftOut does not appear in out at all.
void write_members(const std::vector<MemberDescriptor>& members, const Json& value, Json& out) {
    for (const auto& member : members) {
        const std::string name(member.name);
        const auto found = value.find(name);
        if (found != value.end() && !found->is_null()) {
            out[name] = write_kind(member.kind, *found);
        } else if (auto written = written_without_value(member.presence)) {
            out[name] = std::move(*written);
        }
    }
}

// A value without a known tag cannot come from the reader: it is a programming error in the caller.
void write_tagged(const TypeDescriptor& type, const Json& value, Json& out) {
    // The tag is looked up under the type's own tag_key and must be a string. Any other type
    // throws before a variant is tried.
    const std::string tag_key(type.tag_key);
    const auto tag = value.find(tag_key);
    if (tag == value.end() || !tag->is_string()) {
        throw std::invalid_argument("cannot write " + std::string(type.name) + ": no string member `" + tag_key + "`");
    }
    // The first variant whose tag equals the value's tag wins. The tag is copied first, then only
    // that variant's members are written.
    for (const auto& variant : type.variants) {
        if (variant.tag != tag->get_ref<const std::string&>()) continue;
        out[tag_key] = *tag;
        write_members(variant.members, value, out);
        return;
    }
    // The tag is a string but no variant carries it.
    throw std::invalid_argument("cannot write " + std::string(type.name) + ": unknown tag " + tag->dump());
}

}  // namespace

// Rounds a double to float and handles magnitudes above the largest float explicitly. Below the
// rounding threshold they clamp to plus or minus the largest float; at or above it they become
// infinity. copysign keeps the sign in both cases.
float narrow_to_f32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kRoundsToInfinity = kMax + 0x1p103;  // half a unit in the last place above the largest float
    // Comparisons with NaN are false, so NaN also takes this cast.
    if (!(std::fabs(value) > kMax)) return static_cast<float>(value);  // in range, or NaN
    return static_cast<float>(std::copysign(std::fabs(value) < kRoundsToInfinity ? kMax : HUGE_VAL, value));
}

// Enumerations and untagged unions pass through unchanged. Records, tagged unions and envelopes
// are rebuilt member by member into a new object.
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
            // Assigned after write_members, so it overwrites any scope that was copied from value.
            // The tag and the variant's members of the merged union are then added to the same
            // object.
            out[std::string(kScopeMember)] = scope_name(scope_of(type));  // from the envelope kind
            write_tagged(*type.merged, value, out);
            return out;
        }
        case Form::UntaggedUnion: break;
    }
    return value;
}

// Indexes kScopeNames by the enumerator's underlying value.
std::string_view scope_name(ChatProtocolEvent::Scope scope) { return kScopeNames[int(scope)]; }

const TypeDescriptor& envelope_of(ChatProtocolEvent::Scope scope) {
    const bool run = scope == ChatProtocolEvent::Scope::Run;
    return run ? tables::ChatRunEventEnvelope : tables::ChatConversationEventEnvelope;
}

ChatProtocolEvent::Scope scope_of(const TypeDescriptor& envelope) {
    constexpr auto run = ChatProtocolEvent::Scope::Run;
    // Compares addresses, not contents: any descriptor other than the run envelope table maps to
    // Conversation.
    return &envelope == &envelope_of(run) ? run : ChatProtocolEvent::Scope::Conversation;
}

// A linear search over both scopes. A string that matches neither gives nullopt.
std::optional<ChatProtocolEvent::Scope> scope_named(std::string_view wire) {
    for (const auto scope : {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation}) {
        if (wire == kScopeNames[int(scope)]) return scope;
    }
    return std::nullopt;
}

const TypeDescriptor& ChatProtocolEvent::envelope() const { return envelope_of(scope); }

std::string_view ChatProtocolEvent::scope_name() const { return protocol::scope_name(scope); }

Json write_chat_protocol_event(const ChatProtocolEvent& event) { return write_value(event.envelope(), event.value); }

Json write_chat_sync_result(const ChatSyncResult& result) { return write_value(tables::ChatSyncResult, result.value); }

Json write_chat_sync_request(const ChatSyncRequest& request) {
    return write_value(tables::ChatSyncRequest, request.value);
}

}  // namespace morva::chat::protocol
