// The protocol's checker over simdjson's documents, for the lint: it parses a text with simdjson and checks the
// document. Kept apart from the reader so that only the programs that parse with simdjson need simdjson.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/refusal.hpp"

namespace morva::chat::protocol {

// What the parser made of a text.
enum class DocumentParse {
    Parsed,
    NumberError,  // a number it cannot read, such as an integer beyond 64 bits
    Failed,       // anything else: not JSON, too deep, or no memory
};

// The kind of document to check a text as; nothing: the kind that its members say (kind_by_members).
using KindToCheck = std::optional<DocumentKind>;

struct DocumentCheck {
    DocumentParse parse = DocumentParse::Failed;
    DocumentKind kind = DocumentKind::Event;  // when parsed: the kind it was checked as
    std::optional<Refusal> refusal;  // when parsed: why the event is refused, if it is
};

// Keeps its parser, and the parser's memory, from one text to the next: one per thread.
class DocumentChecker {
public:
    // What check_padded needs after a text, so that the parser reads it in place.
    static constexpr std::size_t kPadding = 64;

    // Documents that nest deeper than `max_depth` fail to parse.
    DocumentChecker(std::size_t initial_capacity, std::size_t max_depth);
    ~DocumentChecker();
    DocumentChecker(const DocumentChecker&) = delete;
    DocumentChecker& operator=(const DocumentChecker&) = delete;

    DocumentCheck check(std::string_view text, KindToCheck kind = DocumentKind::Event);
    // The same, the caller guaranteeing kPadding readable bytes after the text.
    DocumentCheck check_padded(std::string_view text, KindToCheck kind = DocumentKind::Event);

    // The longest text the parser has memory for; it grows for longer ones.
    std::size_t capacity() const;

private:
    struct Parser;
    DocumentCheck checked(std::string_view text, bool padded, KindToCheck kind);
    std::unique_ptr<Parser> parser_;
};

}  // namespace morva::chat::protocol
