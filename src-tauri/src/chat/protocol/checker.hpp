// The readers of the wire's documents over nlohmann's tree: they run the acceptance rules (walk.hpp, sync.hpp),
// written once over a view of a parsed JSON value, and build the value as read on the way. The lint runs the
// same rules over simdjson's DOM (document_checker.hpp).
#pragma once

#include <optional>

#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/refusal.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol {

// The verdict on a tree. `event` is the event as read once every step before the canonical-form check has
// passed, so that it is there even when that check refuses it.
struct EventCheck {
    std::optional<ChatProtocolEvent> event;
    std::optional<Refusal> refusal;
};
EventCheck check_event(const json::Json& input);

// A protocol event as read, or why it is refused: one message and where. Never throws.
struct ReadResult {
    std::optional<ChatProtocolEvent> event;
    std::optional<Refusal> refusal;  // when event is empty
};
ReadResult read_chat_protocol_event(const json::Json& input);

// The version and scope checks that an event must pass once read; the message of the first that fails.
std::optional<std::string> validate_envelope(const ChatProtocolEvent& event);

// The verdict on a sync answer or request (`kind`), with its value as read once every step before the
// canonical-form check has passed, as for an event.
struct SyncCheck {
    std::optional<json::Json> value;
    std::optional<Refusal> refusal;
};
SyncCheck check_sync(DocumentKind kind, const json::Json& input);

// A sync answer or request as read, or why it is refused: one message and where. Never throws.
template <class Document>
struct DocumentRead {
    std::optional<Document> document;
    std::optional<Refusal> refusal;
};
DocumentRead<ChatSyncResult> read_chat_sync_result(const json::Json& input);
DocumentRead<ChatSyncRequest> read_chat_sync_request(const json::Json& input);

// Why a document of the given kind is refused, if it is.
std::optional<Refusal> check_document(DocumentKind kind, const json::Json& input);
// The kind that a document of no stated kind is taken for, by its members: one with `scope` is an event;
// else one with `runs` or `missingRunIds` a sync answer; else one with `cursors` a sync request; else an
// event, which the event reader refuses.
DocumentKind kind_by_members(const json::Json& input);

}  // namespace morva::chat::protocol
