/*
 * Runs the acceptance walk over a TreeView of an nlohmann tree and packs its verdict. The check
 * functions keep the value whenever the walk reports it read, even when a later step refuses; the
 * read functions give a document only when nothing refused.
 */
#include "chat/protocol/checker.hpp"

#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol {

// The walk fills value as it goes; the event, with the scope that the walk took, is kept only when
// walk.read() says reading got that far.
EventCheck check_event(const Json& input) {
    walk::Walk<TreeView> walk;
    Json value;
    EventCheck out{std::nullopt, walk.event(TreeView(input), &value)};
    if (walk.read()) out.event = ChatProtocolEvent{*walk.scope(), std::move(value)};
    return out;
}

SyncCheck check_sync(DocumentKind kind, const Json& input) {
    walk::Walk<TreeView> walk;
    Json value;
    SyncCheck out{std::nullopt, sync::refusal_of(walk, kind, TreeView(input), &value)};
    if (walk.read()) out.value = std::move(value);
    return out;
}

// Any refusal drops the value here, even one from the canonical-form check that check_sync keeps
// the value through.
template <class Document>
DocumentRead<Document> read_document(DocumentKind kind, const Json& input) {
    auto checked = check_sync(kind, input);
    if (checked.refusal) return {std::nullopt, std::move(checked.refusal)};
    return {Document{std::move(*checked.value)}, std::nullopt};
}

DocumentRead<ChatSyncResult> read_chat_sync_result(const Json& input) {
    return read_document<ChatSyncResult>(DocumentKind::SyncResult, input);
}

DocumentRead<ChatSyncRequest> read_chat_sync_request(const Json& input) {
    return read_document<ChatSyncRequest>(DocumentKind::SyncRequest, input);
}

std::optional<Refusal> check_document(DocumentKind kind, const Json& input) {
    return sync::check_document(kind, TreeView(input));
}

DocumentKind kind_by_members(const Json& input) { return sync::kind_by_members(TreeView(input)); }

ReadResult read_chat_protocol_event(const Json& input) {
    auto checked = check_event(input);
    if (checked.refusal) return {std::nullopt, std::move(checked.refusal)};
    return {std::move(checked.event), std::nullopt};
}

// The envelope checks run again on the read value's own version and scope members against the
// event's scope; only the refusal's message is returned.
std::optional<std::string> validate_envelope(const ChatProtocolEvent& event) {
    const TreeView envelope(event.value);
    auto refusal = walk::Walk<TreeView>::envelope_refusal(event.scope, envelope.find(kVersionMember),
                                                          envelope.find(kScopeMember));
    if (!refusal) return std::nullopt;
    return std::move(refusal->message);
}

}  // namespace morva::chat::protocol
