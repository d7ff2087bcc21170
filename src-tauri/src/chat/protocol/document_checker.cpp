#include "chat/protocol/document_checker.hpp"

#include <simdjson.h>

#include "chat/protocol/document_view.hpp"
#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol {

static_assert(DocumentChecker::kPadding >= simdjson::SIMDJSON_PADDING);

struct DocumentChecker::Parser {
    Parser(std::size_t capacity, std::size_t max_depth) : status(parser.allocate(capacity, max_depth)) {}

    simdjson::dom::parser parser;
    simdjson::error_code status;  // of the allocation: a parser without its memory parses nothing
};

DocumentChecker::DocumentChecker(std::size_t initial_capacity, std::size_t max_depth)
    : parser_(std::make_unique<Parser>(initial_capacity, max_depth)) {}
DocumentChecker::~DocumentChecker() = default;

DocumentCheck DocumentChecker::check(std::string_view text, KindToCheck kind) { return checked(text, false, kind); }

DocumentCheck DocumentChecker::check_padded(std::string_view text, KindToCheck kind) {
    return checked(text, true, kind);
}

std::size_t DocumentChecker::capacity() const { return parser_->parser.capacity(); }

DocumentCheck DocumentChecker::checked(std::string_view text, bool padded, KindToCheck kind) {
    simdjson::dom::element root;
    auto& parser = parser_->parser;
    const auto error = parser_->status ? parser_->status : parser.parse(text.data(), text.size(), !padded).get(root);
    // A text that is not JSON says nothing of its kind: it counts as an event.
    const auto unparsed_kind = kind.value_or(DocumentKind::Event);
    if (error == simdjson::NUMBER_ERROR) return {DocumentParse::NumberError, unparsed_kind, std::nullopt};
    if (error) return {DocumentParse::Failed, unparsed_kind, std::nullopt};
    const DocumentView document(root);
    const auto checked_as = kind ? *kind : sync::kind_by_members(document);
    return {DocumentParse::Parsed, checked_as, sync::check_document(checked_as, document)};
}

}  // namespace morva::chat::protocol
