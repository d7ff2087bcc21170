#include "lint/line_check.hpp"

#include <algorithm>

#include "chat/protocol/wire.hpp"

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

// "[json.exception.parse_error.101] parse error at ..." without the identifier.
std::string parser_message(const json::Json::exception& error) {
    std::string_view text = error.what();
    if (const auto end = text.find("] "); text.starts_with("[json.exception.") && end != text.npos) {
        text.remove_prefix(end + 2);
    }
    return printable(std::string(text));
}

// The position of the quote that closes the string opened at `open`, or the end of the text. Searching
// for quotes keeps the depth scan cheap on long texts; a quote is escaped when an odd number of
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

// What parse_json refuses before its parser sees the text.
std::optional<std::string> refused_unparsed(std::string_view text) {
    if (nests_deeper_than(text, kMaxDepth)) return "nested deeper than " + std::to_string(kMaxDepth) + " levels";
    // The parser takes a NUL byte for the end of the text and would ignore whatever follows it; JSON text
    // holds no raw control characters but white space, in strings or out.
    if (const auto nul = text.find('\0'); nul != text.npos) {
        return "parse error at line 1, column " + std::to_string(nul + 1) + ": NUL byte is not allowed in JSON text";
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
    bool parse_error(std::size_t, const std::string&, const json::Json::exception& error) override {
        error_ = parser_message(error);
        return false;
    }

    // parse_json's message for text that it refuses, without building a tree or throwing.
    static std::optional<std::string> error_in(std::string_view text) {
        if (auto refusal = refused_unparsed(text)) return refusal;
        SyntaxCheck check;
        json::Json::sax_parse(text.data(), text.data() + text.size(), &check);
        return std::move(check.error_);
    }

private:
    std::optional<std::string> error_;
};

}  // namespace

bool nests_deeper_than(std::string_view text, std::size_t limit) {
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

std::optional<std::string> parse_json(std::string_view text, json::Json& out) {
    if (auto refusal = refused_unparsed(text)) return refusal;
    try {
        out = json::Json::parse(text.data(), text.data() + text.size());
    } catch (const json::Json::exception& error) {  // a syntax error, or a number beyond double's range
        return parser_message(error);
    }
    return std::nullopt;
}

std::optional<std::string> check_line_with_reader(std::string_view line) {
    json::Json value;
    if (auto error = parse_json(line, value)) return "invalid JSON: " + *error;
    auto result = chat::protocol::read_chat_protocol_event(value);
    if (result.event) return std::nullopt;
    return std::move(result.error);
}

std::optional<Refusal> LineChecker::check(std::string_view line) {
    const auto refusal = [](std::optional<std::string> message) -> std::optional<Refusal> {
        if (!message) return std::nullopt;
        return Refusal{std::move(*message), std::nullopt};
    };
    auto verdict = fast_.check(line);
    if (verdict.decided) return refusal(std::move(verdict.refusal));
    // Mostly text that is not JSON: its message costs less without a tree to build and an exception to throw.
    if (auto error = SyntaxCheck::error_in(line)) return refusal("invalid JSON: " + *error);
    return refusal(check_line_with_reader(line));
}

std::optional<Refusal> check_line(std::string_view line) {
    thread_local LineChecker checker;
    return checker.check(line);
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\f\v") == line.npos; }

}  // namespace morva::lint
