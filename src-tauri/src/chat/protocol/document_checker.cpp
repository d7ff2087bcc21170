#include "chat/protocol/document_checker.hpp"

#include <simdjson.h>

#include "chat/capture/sightings.hpp"
#include "chat/protocol/document_place.hpp"
#include "chat/protocol/document_view.hpp"
#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol {

static_assert(PaddedText::kPadding >= simdjson::SIMDJSON_PADDING);

struct DocumentChecker::Parser {
    Parser(std::size_t capacity, std::size_t max_depth) : status(parser.allocate(capacity, max_depth)) {}

    simdjson::dom::parser parser;
    simdjson::error_code status;  // of the allocation
};

DocumentChecker::DocumentChecker(std::size_t initial_capacity, std::size_t max_depth)
    : initial_capacity_(initial_capacity),
      max_depth_(max_depth),
      parser_(std::make_unique<Parser>(initial_capacity, max_depth)) {}
DocumentChecker::~DocumentChecker() = default;

DocumentCheck DocumentChecker::check(PaddedText text, KindToCheck kind, RefusalWords words, RepeatedNames names,
                                     capture::LineRecord* record) {
    DocumentCheck checked = parsed_and_walked(text, kind, words, names, record);
    // A refusal in words carries its place, found while the parse is at hand.
    if (checked.refusal && checked.parse == DocumentParse::Parsed && words != RefusalWords::None) {
        checked.refusal->place = place_in_parse(parser_->parser, text.text(), *checked.refusal);
    }
    keep_or_replace_parser(text.text().size());
    return checked;
}

namespace {

// What a parse that failed says of the text. JSON text is JSON to both parsers, so a fault of its grammar, of a
// string or of its UTF-8 is one to the reader's parser as well: the fuzz target holds the two to it.
DocumentParse parse_failure(simdjson::error_code error) {
    switch (error) {
        case simdjson::NUMBER_ERROR: return DocumentParse::NumberError;
        case simdjson::TAPE_ERROR:
        case simdjson::STRING_ERROR:
        case simdjson::T_ATOM_ERROR:
        case simdjson::F_ATOM_ERROR:
        case simdjson::N_ATOM_ERROR:
        case simdjson::UTF8_ERROR:
        case simdjson::EMPTY:
        case simdjson::UNESCAPED_CHARS:
        case simdjson::UNCLOSED_STRING:
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        case simdjson::TRAILING_CONTENT: return DocumentParse::NotJson;
        default: return DocumentParse::Failed;
    }
}

// The document's walk, heard by the listeners: none, one, or several together.
template <class... Listeners>
std::optional<Refusal> walked(DocumentKind kind, const TapeView& document, RefusalWords words,
                              Listeners&... listeners) {
    if constexpr (sizeof...(Listeners) == 0) {
        return sync::check_document(kind, document, nullptr, words);
    } else if constexpr (sizeof...(Listeners) == 1) {
        return sync::check_document(kind, document, nullptr, words, &listeners...);
    } else {
        walk::Together<Listeners...> together(listeners...);
        return sync::check_document(kind, document, nullptr, words, &together);
    }
}

}  // namespace

DocumentCheck DocumentChecker::parsed_and_walked(PaddedText text, KindToCheck kind, RefusalWords words,
                                                 RepeatedNames names, capture::LineRecord* record) {
    const std::string_view bytes = text.text();
    // A parser without its memory parses nothing; an unpadded text is copied into the parser's own buffer.
    simdjson::error_code error = parser_->status;
    if (!error) error = parser_->parser.parse(bytes.data(), bytes.size(), !text.padded()).error();
    const auto unparsed_kind = unread_kind(kind);
    if (error) return {parse_failure(error), unparsed_kind, std::nullopt};
    const TapeView document(parser_->parser.doc);
    const auto checked_as = kind ? *kind : sync::kind_by_members(document);
    const bool strict = names == RepeatedNames::Refused;
    if (!strict) {
        if (!record) return {DocumentParse::Parsed, checked_as, walked(checked_as, document, words)};
        capture::Sightings sightings(*record);
        return {DocumentParse::Parsed, checked_as, walked(checked_as, document, words, sightings)};
    }
    RepeatedNameSuspicion suspicion;
    auto refusal = [&] {
        if (!record) return walked(checked_as, document, words, suspicion);
        capture::Sightings sightings(*record);
        return walked(checked_as, document, words, sightings, suspicion);
    }();
    // A repeated name is refused before anything else: the first in document order.
    if (refusal || suspicion.suspected()) {
        if (auto repeated = repeated_member(document, words)) refusal = std::move(repeated);
    }
    return {DocumentParse::Parsed, checked_as, std::move(refusal)};
}

// A parser takes about 15 times its capacity. One grown for texts much longer than this one is replaced, so
// that a long text does not keep its memory for the rest of the stream; one that texts of this length still
// need is kept, rather than grown again for each of them.
void DocumentChecker::keep_or_replace_parser(std::size_t text_size) {
    const std::size_t capacity = parser_->parser.capacity();
    if (capacity > initial_capacity_ && capacity > 2 * text_size) {
        parser_ = std::make_unique<Parser>(initial_capacity_, max_depth_);
    }
}

}  // namespace morva::chat::protocol
