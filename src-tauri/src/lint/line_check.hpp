// One line of an NDJSON stream checked as a chat protocol document (an event, a sync answer or a sync request):
// its parse, and the verdict and message of the protocol's reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "chat/protocol/document_checker.hpp"
#include "chat/protocol/refusal.hpp"
#include "json/json_fwd.hpp"

namespace morva::lint {

// Deeper documents are refused before parsing: copying and comparing values recurses once per level.
inline constexpr std::size_t kMaxDepth = 128;
// Longer lines are refused unread, so that memory stays bounded whatever the input.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

// Why a line was refused: the reader's message and where in the document the fault is.
using chat::protocol::Refusal;
using chat::protocol::Span;

// A line with the bytes after it that the parser may read: one with PaddedText::kPadding of them is parsed where
// it is.
using chat::protocol::PaddedText;

// Whether arrays and objects nest deeper than `limit`, counting brackets outside strings.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// What the message of a line that is not JSON (or too deep to parse) starts with.
inline constexpr std::string_view kInvalidJson = "invalid JSON: ";

using chat::protocol::RefusalCode;

// Why a text is not JSON: too deep, or invalid; and what its message says after kInvalidJson.
struct JsonError {
    RefusalCode code;
    std::string what;
    std::optional<std::size_t> offset = {};  // the byte at which the parser stopped, when it tells
};

// Parses one line as a JSON document; on failure returns why not.
std::optional<JsonError> parse_json(std::string_view text, json::Json& out);

// The byte of a text that is not JSON at which the parser stopped, as its message names it; nothing for JSON
// text and for text refused for its depth.
std::optional<std::size_t> syntax_error_offset(std::string_view text);

// The position of the quote that closes the string whose opening quote is at `open`, or the end of the text.
std::size_t string_end(std::string_view text, std::size_t open);

using chat::protocol::DocumentKind;
using chat::protocol::capture::LineRecord;
using chat::protocol::KindToCheck;
using chat::protocol::RefusalWords;
using chat::protocol::RepeatedNames;

// Why a line is refused, or nothing when it holds an accepted document of the kind, as the reader itself
// decides: the line parsed into nlohmann's tree, then read. The reference that LineChecker must agree with.
// With RepeatedNames::Refused, the reader's parser reads the text again for a repeated member name first.
std::optional<Refusal> check_line_with_reader(std::string_view line, KindToCheck kind = DocumentKind::Event,
                                              RepeatedNames names = RepeatedNames::Allowed);

// Decides lines as check_line_with_reader does, with the protocol's checker over simdjson's document instead
// of a tree. Keeps its parser from line to line: one per thread.
class LineChecker {
public:
    // Refusals come in the words asked for: the verdict is the same whatever is asked.
    explicit LineChecker(KindToCheck kind = DocumentKind::Event, RefusalWords words = RefusalWords::All,
                         RepeatedNames names = RepeatedNames::Allowed);
    ~LineChecker();
    LineChecker(const LineChecker&) = delete;
    LineChecker& operator=(const LineChecker&) = delete;

    // Why the line is refused, or nothing when it holds an accepted document of the kind; with `record`, an
    // accepted line's sightings (capture::record_document) go there.
    std::optional<Refusal> check(PaddedText line, LineRecord* record = nullptr);

    // The kind of document that the last line was checked as.
    DocumentKind last_kind() const { return last_kind_; }

    // A sync answer or request whose reader accepts the line, or nothing.
    std::optional<DocumentKind> sync_kind_reading(PaddedText line);

private:
    chat::protocol::DocumentChecker documents_;
    KindToCheck kind_;
    RefusalWords words_;
    RepeatedNames names_;
    DocumentKind last_kind_ = DocumentKind::Event;
};

// LineChecker::check with the calling thread's own checker.
std::optional<Refusal> check_line(std::string_view line);

bool is_blank(std::string_view line);

}  // namespace morva::lint
