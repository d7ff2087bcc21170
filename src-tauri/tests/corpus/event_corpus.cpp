/*
 * Builds a fixed corpus of protocol JSON from the descriptor tables. Sample values are made by
 * walking each type's form and members, passed through the protocol writers, and grouped into
 * accepted events, refused events, sync answers, sync requests and refused sync answers.
 * sample_of, sample_members, sample_array and sample_element recurse into one another, and the
 * populated flag chooses between every member set and only required ones. Refused values are
 * copies of accepted ones with an "unexpected" member added: at the top, in a closed nested
 * record, or at each table-described object that described_objects finds in a sync answer.
 */
#include "corpus/event_corpus.hpp"

#include <limits>

#include "chat/protocol/wire.hpp"

namespace morva::testing {
namespace {

using namespace chat::protocol;
using json::Json;

Json sample_of(const TypeDescriptor& type, bool populated);
void sample_members(const std::vector<MemberDescriptor>& members, bool populated, Json& out);

// Each scalar gets one fixed value, so the corpus comes out the same on every run; Named types
// recurse through sample_of with the same populated flag.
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
    // Reached only if the scalar matches none of the cases above.
    return nullptr;
}

// A tagged union yields one element per variant, so that arrays of unions show every variant.
Json sample_array(const MemberDescriptor& member, bool populated) {
    // A sparse sample leaves arrays empty, so nothing nested under them is generated.
    if (!populated) return Json::array();
    const auto* type = member.kind.type;
    if (type && type->form == Form::TaggedUnion) {
        Json all = Json::array();
        for (std::size_t i = 0; i < type->variants.size(); ++i) {
            // The tag goes under the union's own tag key. The variant's members are always fully
            // populated here, since the sparse case returned above.
            Json value = {{std::string(type->tag_key), std::string(type->variants[i].tag)}};
            sample_members(type->variants[i].members, true, value);
            all.push_back(value);
        }
        return all;
    }
    // Arrays of any other kind hold exactly one element of the member's kind.
    return Json::array({sample_element(member, true)});
}

void sample_members(const std::vector<MemberDescriptor>& members, bool populated, Json& out) {
    for (const auto& member : members) {
        // Sparse samples keep only required members.
        if (!populated && member.presence != Presence::Required) continue;
        // protocolVersion always carries the current version instead of the generic sample for its
        // scalar kind.
        if (member.name == "protocolVersion") {
            out["protocolVersion"] = CHAT_PROTOCOL_VERSION;
            continue;
        }
        out[std::string(member.name)] =
            member.kind.array ? sample_array(member, populated) : sample_element(member, populated);
    }
}

// Envelope members come first, then "scope" and the tag, then the variant's members, so a later
// key of the same name overwrites an earlier one. The scope string comes from comparing the
// envelope's address with the run envelope table, not from its contents.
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
        // Enumerations take their last value and return a string rather than an object.
        case Form::Enumeration: return std::string(type.values.back());
        case Form::Record: sample_members(type.members, populated, out); break;
        // Only the first variant is sampled here; arrays of a union get every variant through
        // sample_array.
        case Form::TaggedUnion:
            out[std::string(type.tag_key)] = std::string(type.variants[0].tag);
            sample_members(type.variants[0].members, populated, out);
            break;
        case Form::Envelope: return sample_envelope(type, type.merged->variants[0], populated);
        // Untagged unions yield an empty object.
        case Form::UntaggedUnion: break;
    }
    return out;
}

// The scope is set first because the envelope is taken from the event before its value is filled.
ChatProtocolEvent sample_event(ChatProtocolEvent::Scope scope, const VariantDescriptor& variant, bool populated) {
    ChatProtocolEvent event{scope, Json::object()};
    event.value = sample_envelope(event.envelope(), variant, populated);
    return event;
}

// The first member holding a closed record gets a member that its table does not list.
bool add_nested_extra(const VariantDescriptor& variant, Json& event) {
    for (const auto& member : variant.members) {
        const auto* type = member.kind.type;
        // Only members typed by a closed table and present in the event qualify; for an array
        // member the first element is the target.
        if (!type || !type->closed || !event.contains(member.name)) continue;
        Json& target = member.kind.array ? event[std::string(member.name)][0] : event[std::string(member.name)];
        // Targets that are not objects are skipped and the search moves on to the next member.
        if (!target.is_object()) continue;
        target["unexpected"] = true;
        return true;
    }
    // False when no member qualifies; the caller then adds no nested copy.
    return false;
}

// The largest 64-bit value, used for the revision, lastSeq and sequence numbers to reach the top
// of the range.
constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();

// One run event of each of `variants`.
Json sample_run_events(const std::vector<VariantDescriptor>& variants) {
    Json events = Json::array();
    for (const auto& variant : variants) {
        events.push_back(sample_event(ChatProtocolEvent::Scope::Run, variant, true).value);
    }
    return events;
}

// A snapshot entry of run `id` in `status`, with the terminal state that the status calls for.
Json sample_snapshot_entry(std::string_view id, std::string_view status, bool populated) {
    // Terminal stays null unless a ChatTerminalSnapshot variant's tag is "run_" followed by the
    // status, e.g. status "completed" matches a tag "run_completed". The terminal object uses the
    // key "type" and always has every member; `populated` only thins the snapshot body.
    Json terminal = nullptr;
    for (const auto& variant : tables::ChatTerminalSnapshot.variants) {
        if (variant.tag != "run_" + std::string(status)) continue;
        terminal = {{"type", variant.tag}};
        sample_members(variant.members, true, terminal);
    }
    return snapshot_entry(id, status, sample_of(tables::ChatRunSnapshot, populated), std::move(terminal));
}

// Answers with both kinds of entry, every run event, every status with its terminal state, snapshots with
// every member set and with optional ones left out, empty lists and the largest sequence numbers.
Json sync_answers() {
    const auto& run_events = tables::ChatRunEvent.variants;
    // run-f is hand-built with fromSeq 5 above throughSeq 3 and no events, a pairing events_entry
    // does not produce: for an empty list from 5 it would give throughSeq 4.
    const Json runs = {
        events_entry("run-a", 1, sample_run_events(run_events)),
        sample_snapshot_entry("run-b", "running", true),
        sample_snapshot_entry("run-c", "completed", true),
        sample_snapshot_entry("run-d", "failed", false),
        sample_snapshot_entry("run-e", "cancelled", true),
        {{"kind", "events"}, {"runId", "run-f"}, {"fromSeq", 5}, {"throughSeq", 3}, {"events", Json::array()}},
    };
    // The third answer starts its events at kLargest − 1. The two events get kLargest − 1 and
    // kLargest, seq then wraps to 0, and events_entry's seq − 1 wraps back to kLargest for
    // throughSeq.
    return {
        sync_answer(7, {"run-missing"}, runs),
        sync_answer(0, Json::array(), Json::array()),
        sync_answer(kLargest, Json::array(),
                    Json::array({events_entry("run-z", kLargest - 1,
                                              sample_run_events({run_events[0], run_events[1]}))})),
    };
}

Json sync_requests() {
    // Each request carries the current version and the same conversation id; one has cursors at
    // lastSeq 0 and kLargest, the other has none.
    const auto request = [](Json cursors) {
        return write_chat_sync_request(
            {{{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"conversationId", "conversation"}, {"cursors", cursors}}});
    };
    return {request({{{"runId", "run-a"}, {"lastSeq", 0}}, {{"runId", "run-b"}, {"lastSeq", kLargest}}}),
            request(Json::array())};
}

// The members that `value`, an object of `type`, holds by the tables.
std::vector<const MemberDescriptor*> members_of(const TypeDescriptor& type, const Json& value) {
    // The type's own members, plus those of the variant whose tag equals the value's tag member;
    // envelopes look up variants in their merged union. A type without variants contributes only
    // its own members.
    std::vector<const MemberDescriptor*> out;
    for (const auto& member : type.members) out.push_back(&member);
    const auto* tagged = type.form == Form::Envelope ? type.merged : &type;
    for (const auto& variant : tagged->variants) {
        if (value.value(std::string(tagged->tag_key), "") != variant.tag) continue;
        for (const auto& member : variant.members) out.push_back(&member);
    }
    return out;
}

// Where `value`, of `kind`, holds objects that the tables describe (not those inside free JSON values).
void described_objects(const ValueKind& kind, const Json& value, const Json::json_pointer& at,
                       std::vector<Json::json_pointer>& out) {
    // Array elements are visited with the array flag dropped, each at its index appended to the
    // pointer.
    if (kind.array) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            described_objects({kind.scalar, kind.type}, value[i], at / i, out);
        }
        return;
    }
    // The walk stops at plain scalars, free JSON values and non-objects such as enumeration
    // strings. Otherwise the object is recorded before its members, in pre-order.
    if (kind.scalar != Scalar::Named || !value.is_object()) return;
    out.push_back(at);
    for (const auto* member : members_of(*kind.type, value)) {
        const std::string name(member->name);
        // Absent members, including left-out optional ones, are not followed.
        if (value.contains(name)) described_objects(member->kind, value[name], at / name, out);
    }
}

// The answer once for each of its objects, with a member there that no table lists.
Json with_an_extra_member(const Json& answer) {
    std::vector<Json::json_pointer> objects;
    // The search starts at the root, so the first pointer is the empty one and the whole answer
    // gets a copy with an extra top-level member.
    described_objects(kind(tables::ChatSyncResult), answer, Json::json_pointer(), objects);
    Json out = Json::array();
    // Each copy differs from the answer in exactly one object, so a refusal can be traced to that
    // place.
    for (const auto& at : objects) {
        Json copy = answer;
        copy[at]["unexpected"] = true;
        out.push_back(copy);
    }
    return out;
}

}  // namespace

Json events_entry(std::string_view id, std::uint64_t from, Json events) {
    // Events get consecutive sequence numbers starting at `from`, e.g. from 1 with three events
    // gives 1, 2, 3 and throughSeq 3. An empty list gives throughSeq from − 1, which wraps to the
    // largest value when from is 0.
    std::uint64_t seq = from;
    for (auto& event : events) {
        event["runId"] = id;
        event["seq"] = seq++;
    }
    return {{"kind", "events"}, {"runId", id}, {"fromSeq", from}, {"throughSeq", seq - 1}, {"events", events}};
}

Json snapshot_entry(std::string_view id, std::string_view status, Json snapshot, Json terminal) {
    // These three members overwrite whatever the sample snapshot held for them.
    snapshot["runId"] = id;
    snapshot["status"] = status;
    snapshot["terminal"] = std::move(terminal);
    return {{"kind", "snapshot"}, {"snapshot", snapshot}};
}

Json sync_answer(std::uint64_t revision, Json missing, Json runs) {
    // The answer goes through write_chat_sync_result, so the corpus holds what the writer emits
    // rather than the hand-built JSON.
    const ChatSyncResult answer{{{"protocolVersion", CHAT_PROTOCOL_VERSION},
                                 {"conversationRevision", revision},
                                 {"missingRunIds", std::move(missing)},
                                 {"runs", std::move(runs)}}};
    return write_chat_sync_result(answer);
}

Json event_corpus() {
    Json accepted = Json::array();
    Json refused = Json::array();
    const std::pair<ChatProtocolEvent::Scope, const TypeDescriptor*> unions[] = {
        {ChatProtocolEvent::Scope::Run, &tables::ChatRunEvent},
        {ChatProtocolEvent::Scope::Conversation, &tables::ChatConversationEvent},
    };
    // Each variant of both scopes is written twice, fully and sparsely, and both writings are
    // accepted.
    for (const auto& [scope, events] : unions) {
        for (const auto& variant : events->variants) {
            for (bool populated : {true, false}) {
                const Json written = write_chat_protocol_event(sample_event(scope, variant, populated));
                accepted.push_back(written);
                // Refused copies come only from the fully populated writing; the nested one is
                // added only when add_nested_extra found a closed record to extend.
                if (!populated) continue;
                Json extra = written;
                extra["unexpected"] = true;
                refused.push_back(extra);
                Json nested = written;
                if (add_nested_extra(variant, nested)) refused.push_back(nested);
            }
        }
    }
    // Every object of a small answer with both kinds of entry, each in its own copy.
    const auto& run_events = tables::ChatRunEvent.variants;
    // With two events and one snapshot the answer stays small, yet with_an_extra_member still
    // makes one refused copy per described object in it.
    const Json small = sync_answer(1, Json::array(),
                                   {events_entry("run-a", 1, sample_run_events({run_events[0], run_events[1]})),
                                    sample_snapshot_entry("run-b", "completed", true)});
    return {{"accepted", accepted},
            {"refused", refused},
            {"syncResults", sync_answers()},
            {"syncRequests", sync_requests()},
            {"refusedSyncResults", with_an_extra_member(small)}};
}

}  // namespace morva::testing
