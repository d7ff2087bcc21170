/*
 * Generates random protocol events and broken event lines from the descriptor tables, drawing
 * choices from random_ through chance and pick. event picks a scope and variant, and fill_members
 * fills envelope and variant members. element, array_of and named recurse by scalar kind and type
 * form, and named can build a whole nested event for an envelope type. refused_line writes a valid
 * event and then breaks it in one of eight ways. Optional members vary between present, null and
 * absent, and integers vary between signed and unsigned JSON storage.
 */
#include "corpus/random_events.hpp"

#include <limits>

namespace morva::testing {

using namespace chat::protocol;
using json::Json;

// Envelope members are filled before the tag and the variant's members, so variant members of the
// same name overwrite them.
ChatProtocolEvent RandomEvents::event(ChatProtocolEvent::Scope scope, const VariantDescriptor& variant) {
    ChatProtocolEvent event{scope, Json::object()};
    const auto& envelope = event.envelope();
    fill_members(envelope.members, event.value);
    event.value["protocolVersion"] = chance(0.5) ? Json(CHAT_PROTOCOL_VERSION) : Json(std::int64_t{CHAT_PROTOCOL_VERSION});
    // The writer takes the scope from the envelope kind, whatever the value holds.
    if (chance(0.2)) event.value.erase("scope");
    // Set after the envelope fill, the tag replaces any random value under the tag key.
    event.value[std::string(envelope.merged->tag_key)] = variant.tag;
    fill_members(variant.members, event.value);
    return event;
}

// An object-valued member of the event: all but structuredContent are closed records. The event itself when it
// has none.
static Json& nested_record_of(Json& event) {
    // Returns the first object-valued member in the order items() yields. With none, the extra
    // member lands on the event itself, as in case 0.
    for (auto& [key, value] : event.items()) {
        if (value.is_object() && key != "structuredContent") return value;
    }
    return event;
}

std::string RandomEvents::refused_line() {
    Json event = write_chat_protocol_event(this->event());
    // Cases 0 and 7 add unknown members, 1 to 3 give wrong types or an unknown tag, 4 a newer
    // version, 5 drops conversationId, and any other value truncates the line.
    switch (pick(8)) {
        case 0: event["unexpected"] = text(); break;
        case 7: nested_record_of(event)["unexpected"] = true; break;
        case 1: event["seq"] = std::to_string(pick(1000)); break;
        case 2: event["conversationId"] = pick(1000); break;
        case 3: event["type"] = "no_such_event"; break;
        case 4: event["protocolVersion"] = CHAT_PROTOCOL_VERSION + 1; break;
        case 5: event.erase("conversationId"); break;
        default: {
            const std::string line = event.dump();
            // The kept length is 1 + pick(line.size() − 1), so at least the first character
            // remains.
            return line.substr(0, 1 + pick(line.size() - 1));  // cut short: never a whole JSON text
        }
    }
    return event.dump();
}

ChatProtocolEvent RandomEvents::event() {
    const bool run = chance(0.8);
    const auto& envelope = run ? tables::ChatRunEventEnvelope : tables::ChatConversationEventEnvelope;
    // The variant comes from the chosen envelope's merged union, so it always matches the scope
    // passed on.
    const auto& variants = envelope.merged->variants;
    return event(run ? ChatProtocolEvent::Scope::Run : ChatProtocolEvent::Scope::Conversation,
                 variants[pick(variants.size())]);
}

void RandomEvents::fill_members(const std::vector<MemberDescriptor>& members, Json& out) {
    for (const auto& member : members) {
        const std::string name(member.name);
        // Required members are always filled; optional ones are sometimes skipped, and half of the
        // skipped ones are written as explicit null.
        if (member.presence != Presence::Required && chance(0.4)) {
            if (chance(0.5)) out[name] = nullptr;  // no value, said either way
            continue;
        }
        out[name] = member.kind.array ? array_of(member.kind) : element(member.kind);
    }
    // Snapshots and sync documents carry the version, as events do.
    if (out.contains("protocolVersion")) out["protocolVersion"] = CHAT_PROTOCOL_VERSION;
}

Json RandomEvents::array_of(const ValueKind& kind) {
    Json out = Json::array();
    // The element count comes from pick(4), so arrays can be empty.
    for (std::size_t n = pick(4); n > 0; --n) out.push_back(element(kind));
    return out;
}

// An unsigned value below `bound`, sometimes stored as signed as a literal in code would be.
Json RandomEvents::unsigned_below(std::uint64_t bound) {
    // The draw covers 0 to bound − 1, e.g. 0 to 255 for U8.
    const auto value = std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
    // Values that fit in int64 are sometimes stored signed, so readers see both number
    // representations for the same unsigned kind.
    if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) && chance(0.3)) return std::int64_t(value);
    return value;
}

Json RandomEvents::element(const ValueKind& kind) {
    switch (kind.scalar) {
        case Scalar::String: return text();
        case Scalar::Bool: return chance(0.5);
        case Scalar::U8: return unsigned_below(std::uint64_t{1} << 8);
        case Scalar::U32: return unsigned_below(std::uint64_t{1} << 32);
        case Scalar::U64: return unsigned_below(std::numeric_limits<std::uint64_t>::max());
        // A default-constructed distribution covers the whole int64 range.
        case Scalar::I64: return std::uniform_int_distribution<std::int64_t>()(random_);
        case Scalar::F32: return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);  // rarely exact in f32
        case Scalar::F64:
            // Whole numbers from pick(1000) are mixed with wide fractional values.
            return chance(0.3) ? double(pick(1000)) : std::uniform_real_distribution<double>(-1e9, 1e9)(random_);
        case Scalar::JsonValue: return any_json();
        case Scalar::Named: return named(*kind.type);
    }
    return nullptr;
}

Json RandomEvents::named(const TypeDescriptor& type) {
    Json out = Json::object();
    switch (type.form) {
        case Form::Enumeration: return type.values[pick(type.values.size())];
        case Form::Record: fill_members(type.members, out); break;
        case Form::Envelope: {
            const auto& variants = type.merged->variants;
            // An envelope-typed member becomes a complete random event of the scope that scope_of
            // gives for the type.
            return event(scope_of(type), variants[pick(variants.size())]).value;
        }
        case Form::TaggedUnion: {
            const auto& variant = type.variants[pick(type.variants.size())];
            out[std::string(type.tag_key)] = variant.tag;
            fill_members(variant.members, out);
            break;
        }
        // Other forms, such as untagged unions, yield an empty object.
        default: break;
    }
    return out;
}

Json RandomEvents::any_json() {
    // Free JSON values have a fixed shape with random strings, including null and a boolean inside
    // the array.
    return {{"id", text()}, {"count", pick(100)}, {"ratio", 0.5}, {"tags", {text(), nullptr, true}}};
}

std::string RandomEvents::text() {
    // The pieces mix multi-byte UTF-8, a newline and quote characters, so written strings need
    // escaping.
    static constexpr std::string_view pieces[] = {"tool ", "run ", "data ", "call ", "x", "中文", "✓", "\n", "\"q\""};
    // Usually a short string of pick(10) pieces, possibly empty; with chance(0.01) a long one of
    // 200 or more pieces.
    const std::size_t length = chance(0.01) ? 200 + pick(800) : pick(10);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += pieces[pick(std::size(pieces))];
    return out;
}

}  // namespace morva::testing
