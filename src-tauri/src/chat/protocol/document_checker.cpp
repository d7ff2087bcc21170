// The checker over simdjson's documents, for the lint: kept apart so that only the programs that parse
// with simdjson need it.
#include "chat/protocol/checker.hpp"

#include "chat/protocol/document_view.hpp"
#include "chat/protocol/walk.hpp"

namespace morva::chat::protocol {

std::optional<Refusal> check_document(const simdjson::dom::element& root) {
    thread_local DocumentView::MemberStack stack;
    auto refusal = walk::Walk<DocumentView>().event(DocumentView(root, stack), nullptr);
    // A hostile object with very many members must not keep their memory for the rest of the stream.
    if (stack.capacity() > 4096) DocumentView::MemberStack().swap(stack);
    return refusal;
}

}  // namespace morva::chat::protocol
