// The documents of the chat protocol's wire, as a reader of any of them names them.
#pragma once

#include <optional>
#include <string_view>

namespace morva::chat::protocol {

// A live event, the answer to a sync request, and the request.
enum class DocumentKind { Event, SyncResult, SyncRequest };

// The kind of document to check a text as; nothing: the kind that its members say (kind_by_members).
using KindToCheck = std::optional<DocumentKind>;

// What a text that is never read as a document (not JSON, too long) counts as: the kind asked for, or an event.
constexpr DocumentKind unread_kind(KindToCheck kind) { return kind.value_or(DocumentKind::Event); }

// The kind's name where a program takes or prints one: "event", "sync-result", "sync-request".
constexpr std::string_view kind_name(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::SyncResult: return "sync-result";
        case DocumentKind::SyncRequest: return "sync-request";
        case DocumentKind::Event: break;
    }
    return "event";
}

// The refusal of a document that writing back would change.
constexpr std::string_view non_canonical_message(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::SyncResult: return "chat sync result contains unknown or non-canonical fields";
        case DocumentKind::SyncRequest: return "chat sync request contains unknown or non-canonical fields";
        case DocumentKind::Event: break;
    }
    return "chat protocol event contains unknown or non-canonical fields";
}

}  // namespace morva::chat::protocol
