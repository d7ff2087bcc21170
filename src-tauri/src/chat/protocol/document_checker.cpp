#include "chat/protocol/document_checker.hpp"

#include <simdjson.h>

#include "chat/protocol/checker.hpp"
#include "chat/protocol/document_view.hpp"
#include "chat/protocol/walk.hpp"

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

DocumentCheck DocumentChecker::check(std::string_view text) { return checked(text, false); }

DocumentCheck DocumentChecker::check_padded(std::string_view text) { return checked(text, true); }

std::size_t DocumentChecker::capacity() const { return parser_->parser.capacity(); }

DocumentCheck DocumentChecker::checked(std::string_view text, bool padded) {
    simdjson::dom::element root;
    auto& parser = parser_->parser;
    const auto error = parser_->status ? parser_->status : parser.parse(text.data(), text.size(), !padded).get(root);
    if (error == simdjson::NUMBER_ERROR) return {DocumentParse::NumberError, std::nullopt};
    if (error) return {DocumentParse::Failed, std::nullopt};
    return {DocumentParse::Parsed, walk::Walk<DocumentView>().event(DocumentView(root), nullptr)};
}

}  // namespace morva::chat::protocol
