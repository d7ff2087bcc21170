#include "corpus/event_corpus.hpp"

#include "chat/protocol/wire.hpp"

namespace morva::testing {
namespace {

using namespace chat::protocol;
using json::Json;

Json sample_of(const TypeDescriptor& type, bool populated);
void sample_members(const std::vector<MemberDescriptor>& members, bool populated, Json& out);

Json sample_element(const MemberDescriptor& member, bool populated) {
    switch (member.kind.scalar) {
        case Scalar::String: return std::string(member.name) + " text";
        case Scalar::Bool: return true;
        case Scalar::U8: return 7u;
        case Scalar::U32: return 42u;
        case Scalar::U64: return 9007199254740993u;  // beyond a double's exact integers
        case Scalar::I64: return -1700000000000;
        case Scalar::F32: return 0.5;
        case Scalar::F64: return 0.25;
        case Scalar::JsonValue: return json::parse(R"({"any": [1, "two", null, 3.5]})");
        case Scalar::Named: return sample_of(*member.kind.type, populated);
    }
    return nullptr;
}

// A tagged union yields one element per variant, so that arrays of unions show every variant.
Json sample_array(const MemberDescriptor& member, bool populated) {
    if (!populated) return Json::array();
    const auto* type = member.kind.type;
    if (type && type->form == Form::TaggedUnion) {
        Json all = Json::array();
        for (std::size_t i = 0; i < type->variants.size(); ++i) {
            Json value = {{std::string(type->tag_key), std::string(type->variants[i].tag)}};
            sample_members(type->variants[i].members, true, value);
            all.push_back(value);
        }
        return all;
    }
    return Json::array({sample_element(member, true)});
}

void sample_members(const std::vector<MemberDescriptor>& members, bool populated, Json& out) {
    for (const auto& member : members) {
        if (!populated && member.presence != Presence::Required) continue;
        if (member.name == "protocolVersion") {
            out["protocolVersion"] = CHAT_PROTOCOL_VERSION;
            continue;
        }
        out[std::string(member.name)] =
            member.kind.array ? sample_array(member, populated) : sample_element(member, populated);
    }
}

Json sample_envelope(const TypeDescriptor& envelope, const VariantDescriptor& variant, bool populated) {
    Json out = Json::object();
    sample_members(envelope.members, populated, out);
    out["scope"] = &envelope == &tables::ChatRunEventEnvelope ? "run" : "conversation";
    out[std::string(envelope.merged->tag_key)] = std::string(variant.tag);
    sample_members(variant.members, populated, out);
    return out;
}

Json sample_of(const TypeDescriptor& type, bool populated) {
    Json out = Json::object();
    switch (type.form) {
        case Form::Enumeration: return std::string(type.values.back());
        case Form::Record: sample_members(type.members, populated, out); break;
        case Form::TaggedUnion:
            out[std::string(type.tag_key)] = std::string(type.variants[0].tag);
            sample_members(type.variants[0].members, populated, out);
            break;
        case Form::Envelope: return sample_envelope(type, type.merged->variants[0], populated);
        case Form::UntaggedUnion: break;
    }
    return out;
}

ChatProtocolEvent sample_event(ChatProtocolEvent::Scope scope, const VariantDescriptor& variant, bool populated) {
    ChatProtocolEvent event{scope, Json::object()};
    event.value = sample_envelope(event.envelope(), variant, populated);
    return event;
}

// The first member holding a closed record gets a member that its table does not list.
bool add_nested_extra(const VariantDescriptor& variant, Json& event) {
    for (const auto& member : variant.members) {
        const auto* type = member.kind.type;
        if (!type || !type->closed || !event.contains(member.name)) continue;
        Json& target = member.kind.array ? event[std::string(member.name)][0] : event[std::string(member.name)];
        if (!target.is_object()) continue;
        target["unexpected"] = true;
        return true;
    }
    return false;
}

}  // namespace

Json event_corpus() {
    Json accepted = Json::array();
    Json refused = Json::array();
    const std::pair<ChatProtocolEvent::Scope, const TypeDescriptor*> unions[] = {
        {ChatProtocolEvent::Scope::Run, &tables::ChatRunEvent},
        {ChatProtocolEvent::Scope::Conversation, &tables::ChatConversationEvent},
    };
    for (const auto& [scope, events] : unions) {
        for (const auto& variant : events->variants) {
            for (bool populated : {true, false}) {
                const Json written = write_chat_protocol_event(sample_event(scope, variant, populated));
                accepted.push_back(written);
                if (!populated) continue;
                Json extra = written;
                extra["unexpected"] = true;
                refused.push_back(extra);
                Json nested = written;
                if (add_nested_extra(variant, nested)) refused.push_back(nested);
            }
        }
    }
    Json sync = Json::array();
    for (bool populated : {true, false}) sync.push_back(write_value(tables::ChatSyncResult, sample_of(tables::ChatSyncResult, populated)));
    return {{"accepted", accepted}, {"refused", refused}, {"syncResults", sync}};
}

}  // namespace morva::testing
