// Strict reader and writer of the chat protocol's JSON wire form, driven by the descriptor tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat/protocol/canonical.hpp"
#include "chat/protocol/model.hpp"
#include "json/json.hpp"

namespace morva::chat::protocol {

using json::Json;

// A value as read: an object holds the members that have a value (absent optional values are left out,
// defaulted members hold their default), in the kinds of the tables; f32 members are rounded to single
// precision. An event's object holds the envelope's members next to the tag and the event's members.
struct ChatProtocolEvent {
    enum class Scope { Run, Conversation };
    Scope scope = Scope::Run;
    Json value = Json::object();

    const TypeDescriptor& envelope() const;
    std::string_view scope_name() const;  // "run" or "conversation"
};

// A sync answer or request, as read (in the read form above; each event of an answer as an event's value).
struct ChatSyncResult {
    Json value = Json::object();
};
struct ChatSyncRequest {
    Json value = Json::object();
};

// The envelope members that select the path and that the version check reads.
inline constexpr std::string_view kScopeMember = "scope";
inline constexpr std::string_view kVersionMember = "protocolVersion";

// The scope that an envelope's `scope` string names, or nothing.
std::optional<ChatProtocolEvent::Scope> scope_named(std::string_view wire);
std::string_view scope_name(ChatProtocolEvent::Scope scope);  // "run" or "conversation"
const TypeDescriptor& envelope_of(ChatProtocolEvent::Scope scope);
ChatProtocolEvent::Scope scope_of(const TypeDescriptor& envelope);  // the scope of one of the two envelopes

// The wire form of an event: envelope members, then the tag and the event's members. `scope` is written
// from the envelope kind. Throws std::invalid_argument when a union value lacks a known tag.
Json write_chat_protocol_event(const ChatProtocolEvent& event);

// The wire form of a sync answer or request, by the same rules (an answer's events as the event writer writes
// them). Throws std::invalid_argument when a union value lacks a known tag.
Json write_chat_sync_result(const ChatSyncResult& result);
Json write_chat_sync_request(const ChatSyncRequest& request);

// How the writer writes a number of the scalar kind (an integer kind or f32/f64) from its value as read.
Json write_number(Scalar scalar, const Json& value);

// What the writer writes for a member of the presence class that holds no value (missing, or null as read):
// null, 0, or nothing when the member is left out.
std::optional<Json> written_without_value(Presence presence);

// The wire form of any value of the tables, from its read form (or one built in code). Throws
// std::invalid_argument when a union value lacks a known tag.
Json write_value(const TypeDescriptor& type, const Json& value);

}  // namespace morva::chat::protocol
