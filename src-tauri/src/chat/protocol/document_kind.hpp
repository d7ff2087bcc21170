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

// What each kind is called where a program takes or prints its name, and the refusal of a document of the kind
// that writing back would change; in the enumeration's order.
struct KindTexts {
    std::string_view name;
    std::string_view non_canonical;
};
inline constexpr KindTexts kKindTexts[] = {
    {"event", "chat protocol event contains unknown or non-canonical fields"},
    {"sync-result", "chat sync result contains unknown or non-canonical fields"},
    {"sync-request", "chat sync request contains unknown or non-canonical fields"},
};

constexpr std::string_view kind_name(DocumentKind kind) { return kKindTexts[int(kind)].name; }
constexpr std::string_view non_canonical_message(DocumentKind kind) { return kKindTexts[int(kind)].non_canonical; }

}  // namespace morva::chat::protocol
