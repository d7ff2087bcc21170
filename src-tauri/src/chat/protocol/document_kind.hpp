// The documents of the chat protocol's wire, as a reader of any of them names them.
#pragma once

namespace morva::chat::protocol {

// A live event, the answer to a sync request, and the request.
enum class DocumentKind { Event, SyncResult, SyncRequest };

}  // namespace morva::chat::protocol
