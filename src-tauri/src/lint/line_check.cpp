#include "lint/line_check.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "chat/capture/sightings.hpp"
#include "chat/protocol/checker.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"

namespace morva::lint {
namespace {

// Enough of the parser's message to place the fault; it echoes the bytes last read, which can be long.
constexpr std::size_t kMaxParserMessageBytes = 256;

std::string printable(std::string message) {
    if (message.size() > kMaxParserMessageBytes) {
        message.resize(kMaxParserMessageBytes);
        message += "...";
    }
    if (!json::is_valid_utf8(message)) {
        const auto non_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
        std::replace_if(message.begin(), message.end(), non_ascii, '?');
    }
    return message;
}

// "[json.exception.parse_error.101] parse error at line 1, column 8: <what>" as "<what>": the reports give the
// place as the line's column.
JsonError parser_error(const json::Json::exception& error) {
    std::string_view text = error.what();
    if (const auto end = text.find("] "); text.starts_with("[json.exception.") && end != text.npos) {
        text.remove_prefix(end + 2);
    }
    if (const auto end = text.find(": "); text.starts_with("parse error at line ") && end != text.npos) {
        text.remove_prefix(end + 2);
    }
    return {RefusalCode::InvalidJson, printable(std::string(text))};
}

// What parse_json refuses before its parser sees the text.
std::optional<JsonError> refused_unparsed(std::string_view text) {
    if (nests_deeper_than(text, kMaxDepth)) {
        return JsonError{RefusalCode::TooDeep, "nested deeper than " + std::to_string(kMaxDepth) + " levels"};
    }
    // The parser takes a NUL byte for the end of the text and would ignore whatever follows it; JSON text
    // holds no raw control characters but white space, in strings or out.
    if (const auto nul = text.find('\0'); nul != text.npos) {
        return JsonError{RefusalCode::InvalidJson, "NUL byte is not allowed in JSON text", nul};
    }
    return std::nullopt;
}

// The same parser as parse_json's, keeping nothing but its first error.
class SyntaxCheck : public json::Json::json_sax_t {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const json::Json::exception& error) override {
        error_ = parser_error(error);
        position_ = position;
        return false;
    }

    // parse_json's message for text that it refuses, without building a tree or throwing, and the byte at which
    // the parser stopped (the one that its message's column names).
    static std::optional<JsonError> error_in(std::string_view text) {
        if (auto refusal = refused_unparsed(text)) return refusal;
        SyntaxCheck check;
        json::sax_parse(text, check);
        if (check.error_) check.error_->offset = std::min(check.position_ == 0 ? 0 : check.position_ - 1, text.size());
        return std::move(check.error_);
    }

private:
    std::optional<JsonError> error_;
    std::size_t position_ = 0;  // how many bytes the parser had read, the last one the one it stopped at
};

using chat::protocol::DocumentParse;

// What the parser has memory for at first.
constexpr std::size_t kInitialCapacity = std::size_t{1} << 16;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether an integer's text, without fraction or exponent, is beyond 64 bits: the reader's parser reads
// such a number as a floating-point one.
bool beyond_64_bits(std::string_view integer) {
    const char* end = integer.data() + integer.size();
    std::from_chars_result parsed;
    if (integer.starts_with('-')) {
        std::int64_t value;
        parsed = std::from_chars(integer.data(), end, value);
    } else {
        std::uint64_t value;
        parsed = std::from_chars(integer.data(), end, value);
    }
    return parsed.ec == std::errc::result_out_of_range;
}

// The text with every integer beyond 64 bits given an exponent ("e0"), so that simdjson reads it as the
// same floating-point number; nothing when there is none. Strings are left alone. `widened` gets the offsets
// in `text` at which an exponent went.
std::optional<std::string> big_integers_as_floats(std::string_view text, std::vector<std::size_t>& widened) {
    std::string out;
    std::size_t copied = 0;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = string_end(text, i);
            continue;
        }
        if (text[i] != '-' && !is_digit(text[i])) continue;
        std::size_t end = i + 1;
        while (end < text.size() && is_digit(text[end])) ++end;
        const bool integer = end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
        if (integer && beyond_64_bits(text.substr(i, end - i))) {
            out.append(text.substr(copied, end - copied)).append("e0");
            copied = end;
            widened.push_back(end);
        }
        const auto in_number = [&](char c) {
            return is_digit(c) || std::string_view(".eE+-").find(c) != std::string_view::npos;
        };
        while (end < text.size() && in_number(text[end])) ++end;
        i = end - 1;
    }
    if (copied == 0) return std::nullopt;
    return out.append(text.substr(copied));
}

// A refusal of a line that is not JSON, in the words asked for, with the place where its parser stopped.
Refusal not_json(const JsonError& error, RefusalWords words) {
    Refusal refusal{.placed = false, .code = error.code};
    if (words == RefusalWords::None) return refusal;
    refusal.message = std::string(kInvalidJson) + error.what;
    if (error.offset) refusal.place = Span{*error.offset, *error.offset + 1};
    return refusal;
}

// A place in a text that was parsed without its first `skipped` bytes and with an exponent added at each of
// `widened`'s offsets, as bytes of the text as written.
Span as_written(Span place, std::size_t skipped, const std::vector<std::size_t>& widened) {
    const auto unspelt = [&](std::size_t at) {
        std::size_t added = 0;
        for (const std::size_t offset : widened) {
            if (offset + added + 2 > at) break;
            added += 2;
        }
        return at - added + skipped;
    };
    return {unspelt(place.begin), unspelt(place.end)};
}

}  // namespace

// Searching for quotes keeps the depth scan cheap on long texts; a quote is escaped when an odd number of
// backslashes precede it.
std::size_t string_end(std::string_view text, std::size_t open) {
    for (std::size_t quote = open;;) {
        quote = text.find('"', quote + 1);
        if (quote == text.npos) return text.size();
        std::size_t backslashes = 0;
        while (text[quote - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
    }
}

bool nests_deeper_than(std::string_view text, std::size_t limit) {
    // Nesting deeper than the limit takes more opening brackets than the limit, in strings or out; counting
    // them all is cheaper than the scan that skips strings.
    const auto opening = [](char c) { return c == '[' || c == '{'; };
    if (std::size_t(std::count_if(text.begin(), text.end(), opening)) <= limit) return false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<JsonError> parse_json(std::string_view text, json::Json& out) {
    if (auto refusal = refused_unparsed(text)) return refusal;
    try {
        out = json::parse(text);
    } catch (const json::Json::exception& error) {  // a syntax error, or a number beyond double's range
        return parser_error(error);
    }
    return std::nullopt;
}

std::optional<std::size_t> syntax_error_offset(std::string_view text) {
    if (const auto error = SyntaxCheck::error_in(text); error && error->code == RefusalCode::InvalidJson) {
        return error->offset;
    }
    return std::nullopt;
}

namespace {

// The line parsed into nlohmann's tree and read; with `record`, an accepted line's sightings go there.
std::optional<Refusal> read_line(std::string_view line, KindToCheck kind, RepeatedNames names, LineRecord* record) {
    json::Json value;
    if (auto error = parse_json(line, value)) return not_json(*error, RefusalWords::All);
    if (names == RepeatedNames::Refused) {
        if (auto repeated = chat::protocol::repeated_member(line)) return repeated;
    }
    const auto checked_as = kind ? *kind : chat::protocol::kind_by_members(value);
    if (!record) return chat::protocol::check_document(checked_as, value);
    chat::protocol::capture::Sightings sightings(*record);
    auto refusal = chat::protocol::sync::check_document(checked_as, chat::protocol::TreeView(value), nullptr,
                                                        RefusalWords::All, &sightings);
    return refusal;
}

}  // namespace

std::optional<Refusal> check_line_with_reader(std::string_view line, KindToCheck kind, RepeatedNames names) {
    return read_line(line, kind, names, nullptr);
}

// Deeper documents fail to parse, and are refused with the reader's message.
LineChecker::LineChecker(KindToCheck kind, RefusalWords words, RepeatedNames names)
    : documents_(kInitialCapacity, kMaxDepth), kind_(kind), words_(words), names_(names) {}
LineChecker::~LineChecker() = default;

std::optional<Refusal> LineChecker::check(PaddedText padded_line, LineRecord* record) {
    const std::string_view line = padded_line.text();
    // The reader's parser skips a byte order mark at the start; simdjson leaves that to its caller.
    const std::size_t skipped = line.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    auto checked = documents_.check(padded_line.without_prefix(skipped), kind_, words_, names_, record);
    std::vector<std::size_t> widened;
    if (checked.parse == DocumentParse::NumberError) {
        // Integers beyond 64 bits, which the reader's parser takes for floating-point numbers.
        if (const auto spelt = big_integers_as_floats(line.substr(skipped), widened)) {
            checked = documents_.check(*spelt, kind_, words_, names_, record);
        }
    }
    last_kind_ = checked.kind;
    if (checked.parse == DocumentParse::Parsed) {
        if (checked.refusal && checked.refusal->place) {
            checked.refusal->place = as_written(*checked.refusal->place, skipped, widened);
        }
        return std::move(checked.refusal);
    }
    // Text that is not JSON to either parser needs the reader's parser only for the words of its message.
    if (checked.parse == DocumentParse::NotJson && words_ == RefusalWords::None) {
        // Its code still says which: text nested too deep is refused for that before its syntax.
        const bool deep = nests_deeper_than(line, kMaxDepth);
        return not_json({deep ? RefusalCode::TooDeep : RefusalCode::InvalidJson, {}}, words_);
    }
    // Mostly text that is not JSON: its message costs less without a tree to build and an exception to throw.
    if (auto syntax_error = SyntaxCheck::error_in(line)) return not_json(*syntax_error, words_);
    return read_line(line, kind_, names_, record);
}

std::optional<DocumentKind> LineChecker::sync_kind_reading(PaddedText line) {
    for (const auto kind : {DocumentKind::SyncResult, DocumentKind::SyncRequest}) {
        const auto checked = documents_.check(line, kind, RefusalWords::None, names_);
        if (checked.parse == DocumentParse::Parsed && !checked.refusal) return kind;
    }
    return std::nullopt;
}

std::optional<Refusal> check_line(std::string_view line) {
    thread_local LineChecker checker;
    return checker.check(line);
}

// JSON's white space but the line feed that ends the line: a form feed or a vertical tab is no more blank than
// it is JSON.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == line.npos; }

}  // namespace morva::lint
