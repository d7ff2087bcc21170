// The checker over simdjson's documents, for the lint: kept apart so that only the programs that parse
// with simdjson need it.
#include "chat/protocol/checker.hpp"

#include "chat/protocol/document_view.hpp"
#include "chat/protocol/walk.hpp"

namespace morva::chat::protocol {

std::optional<Refusal> check_document(const simdjson::dom::element& root) {
    return walk::Walk<DocumentView>().event(DocumentView(root), nullptr);
}

}  // namespace morva::chat::protocol
