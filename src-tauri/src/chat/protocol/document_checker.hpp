// The protocol's checker over simdjson's documents, for the lint: it parses a text with simdjson and checks the
// document. Kept apart from the reader so that only the programs that parse with simdjson need simdjson.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "chat/capture/record.hpp"
#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/padded_text.hpp"
#include "chat/protocol/refusal.hpp"
#include "chat/protocol/repeated_member.hpp"

namespace morva::chat::protocol {

// What the parser made of a text.
enum class DocumentParse {
    Parsed,
    NumberError,  // a number it cannot read, such as an integer beyond 64 bits
    NotJson,      // a fault of syntax, of a string or of UTF-8 that the reader's parser refuses too
    Failed,       // anything else: too deep, no memory, or a fault that the reader's parser may not see alike
};

struct DocumentCheck {
    DocumentParse parse = DocumentParse::Failed;
    DocumentKind kind = DocumentKind::Event;  // the kind it was checked as; a text that is not JSON: as asked,
                                              // or an event
    std::optional<Refusal> refusal;           // when parsed: why the document is refused, if it is
};

// Keeps its parser, and the parser's memory, from one text to the next while texts of about the same length
// come: one per thread.
class DocumentChecker {
public:
    // The parser starts with memory for texts of `initial_capacity` bytes and grows for longer ones. Documents
    // that nest deeper than `max_depth` fail to parse.
    DocumentChecker(std::size_t initial_capacity, std::size_t max_depth);
    ~DocumentChecker();
    DocumentChecker(const DocumentChecker&) = delete;
    DocumentChecker& operator=(const DocumentChecker&) = delete;

    // A refusal comes in the words asked for. A repeated member name, when refused, is refused before anything
    // else is checked. With `record`, a document that is accepted also gives what it shows of the capture (its
    // sightings), read from the same parse.
    DocumentCheck check(PaddedText text, KindToCheck kind = DocumentKind::Event,
                        RefusalWords words = RefusalWords::All, RepeatedNames names = RepeatedNames::Allowed,
                        capture::LineRecord* record = nullptr);

private:
    struct Parser;
    DocumentCheck parsed_and_walked(PaddedText text, KindToCheck kind, RefusalWords words, RepeatedNames names,
                                    capture::LineRecord* record);
    void keep_or_replace_parser(std::size_t text_size);

    std::size_t initial_capacity_;
    std::size_t max_depth_;
    std::unique_ptr<Parser> parser_;
};

}  // namespace morva::chat::protocol
