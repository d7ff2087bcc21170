#include "lint/locate.hpp"

#include <algorithm>
#include <cstring>

#include "chat/protocol/path.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"

namespace morva::lint {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads a line that parsed as JSON without recursion: a value is stepped over by counting brackets.
// Text that is not JSON ends a step early rather than failing, so that any bytes are safe.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::size_t skip_space(std::size_t at) const {
        const auto next = text_.find_first_not_of(" \t\r\n", at);
        return next == text_.npos ? text_.size() : next;
    }

    char at(std::size_t offset) const { return offset < text_.size() ? text_[offset] : '\0'; }

    // The value that starts at `begin` (after white space).
    Span value(std::size_t begin) const { return {begin, value_end(begin)}; }

    // The member of the object at `object.begin` that has the name, when the name repeats the `copy`th (from 1)
    // or with 0 the last: from the opening quote of its name to the end of its value; nothing when it has none.
    std::optional<Span> member(Span object, std::string_view name, Span& value, std::size_t copy) const {
        std::optional<Span> found;
        std::size_t copies = 0;
        for (std::size_t at = skip_space(object.begin + 1); this->at(at) == '"';) {
            const std::size_t name_end = string_end(text_, at) + 1;
            const std::size_t colon = skip_space(name_end);
            if (this->at(colon) != ':') break;
            const Span member_value = this->value(skip_space(colon + 1));
            if (is_name(Span{at, name_end}, name)) {
                found = Span{at, member_value.end};
                value = member_value;
                if (++copies == copy) break;
            }
            at = after_comma(member_value.end);
        }
        return found;
    }

    // The element of the array at `array.begin` at the index; nothing when it has fewer elements.
    std::optional<Span> element(Span array, std::size_t index) const {
        std::size_t at = skip_space(array.begin + 1);
        for (std::size_t i = 0; at < text_.size() && this->at(at) != ']'; ++i) {
            const Span element = value(at);
            if (i == index) return element;
            at = after_comma(element.end);
        }
        return std::nullopt;
    }

private:
    // Past the last byte of the value that starts at `begin`.
    std::size_t value_end(std::size_t begin) const {
        const char first = at(begin);
        if (first == '"') return std::min(string_end(text_, begin) + 1, text_.size());
        if (first != '{' && first != '[') {
            const auto end = text_.find_first_of(" \t\r\n,:]}", begin);
            return end == text_.npos ? text_.size() : end;
        }
        std::size_t depth = 0;
        for (std::size_t i = begin; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '"') {
                i = string_end(text_, i);
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return text_.size();
    }

    // The start of what follows a comma after `end`; the end of the text when no comma follows.
    std::size_t after_comma(std::size_t end) const {
        const std::size_t comma = skip_space(end);
        return at(comma) == ',' ? skip_space(comma + 1) : text_.size();
    }

    // Whether the quoted name (quotes included) reads as `name`.
    bool is_name(Span quoted, std::string_view name) const {
        const std::string_view raw = quoted.of(text_);
        if (raw.find('\\') == raw.npos) return raw.size() >= 2 && raw.substr(1, raw.size() - 2) == name;
        const auto decoded = json::Json::parse(raw, nullptr, false);
        return decoded.is_string() && decoded.get_ref<const std::string&>() == name;
    }

    std::string_view text_;
};

// The bytes of the character at the start of the text: a UTF-8 sequence, or bytes that are not UTF-8 as a
// decoder replaces them, the start of a sequence with the continuation bytes that follow it, else one byte.
std::size_t character_length(std::string_view text) {
    if (const auto length = json::first_utf8_sequence(text).length) return length;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t expected = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    std::size_t length = 1;
    while (length < expected && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// The number of characters (code points) in the text; ASCII bytes are one character each, counted eight at a
// time without decoding.
std::uint64_t characters_in(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        for (std::uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word, count += sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (word & kHighBits) break;
        }
        if (i == text.size()) break;
        i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : character_length(text.substr(i));
    }
    return count;
}

// The column of the character that starts at the byte offset.
std::uint64_t column_at(std::string_view line, std::size_t offset) { return 1 + characters_in(line.substr(0, offset)); }

// The columns of the span: the end counted on from the start.
Location columns_of(std::string_view line, Span span, std::uint64_t (*characters)(std::string_view) = characters_in) {
    const auto column = 1 + characters(line.substr(0, span.begin));
    const auto end = span.end > span.begin ? column + characters(line.substr(span.begin, span.end - span.begin))
                                           : column;
    return {column, std::max(end, column + 1)};
}

// The number of characters in UTF-8 that a parser has found valid: the bytes that do not continue a sequence
// (10xxxxxx), eight at a time.
std::uint64_t characters_in_utf8(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::uint64_t kLowBytes = 0x0101010101010101;
    std::uint64_t continuing = 0;
    std::size_t i = 0;
    while (i + 8 <= text.size()) {
        // Each byte of `lanes` counts the continuing bytes at its place in up to 31 words, so that their sum, which
        // multiplying by kLowBytes gathers in the top byte, stays within a byte.
        std::uint64_t lanes = 0;
        for (int words = 0; words < 31 && i + 8 <= text.size(); ++words, i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            lanes += (word & ~(word << 1) & kHighBits) >> 7;
        }
        continuing += (lanes * kLowBytes) >> 56;
    }
    for (; i < text.size(); ++i) continuing += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    return text.size() - continuing;
}

// Where a pointer leads in a JSON text: the place that it names and that place's value (for a member, its name
// and value, and the value), or, when the text has no such place, the deepest value on the way.
struct Walk {
    Span place;
    Span value;
    bool found = true;
};

// Each step scans the value it steps into; the steps are no more than a parsed line has levels, so that no
// pointer makes the time grow faster than the text. A step into a repeated name takes the member that the reader
// read, the last; or, to the first repeat in document order, the first copy and at the last step the second.
Walk walk(std::string_view text, std::string_view pointer, bool to_first_repeat = false) {
    const Scanner scan(text);
    const std::size_t begin = scan.skip_space(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    const Span root = scan.value(begin);
    Walk walk{root, root};
    for (std::size_t depth = 0; depth < kMaxDepth && pointer.starts_with('/'); ++depth) {
        const std::string token = chat::protocol::walk::next_pointer_token(pointer);
        std::optional<Span> step;
        Span step_value;
        if (scan.at(walk.value.begin) == '{') {
            const std::size_t copy = !to_first_repeat ? 0 : pointer.starts_with('/') ? 1 : 2;
            step = scan.member(walk.value, token, step_value, copy);
        } else if (const auto index = chat::protocol::walk::pointer_index(token); index && scan.at(walk.value.begin) == '[') {
            step = scan.element(walk.value, *index);
            if (step) step_value = *step;
        }
        if (!step) return {walk.value, walk.value, false};
        walk = {*step, step_value};
    }
    walk.found = !pointer.starts_with('/');
    return walk;
}

}  // namespace

Span place_in(std::string_view text, std::string_view pointer) { return walk(text, pointer).place; }

Span place_of(std::string_view text, const Refusal& refusal) {
    return walk(text, refusal.shown_pointer(), refusal.code == RefusalCode::RepeatedMember).place;
}

std::optional<Span> value_in(std::string_view text, std::string_view pointer) {
    const auto walked = walk(text, pointer);
    if (!walked.found) return std::nullopt;
    return walked.value;
}

namespace {

// The bytes that a refusal's columns span: its place, the whole document's from the line's start, white space
// and all.
Span shown_span(const Refusal& refusal, Span place) {
    return refusal.placed && refusal.pointer.empty() ? Span{0, place.end} : place;
}

}  // namespace

std::optional<Location> locate(std::string_view line, const Refusal& refusal) {
    // A line that parsed is UTF-8, as simdjson checks.
    if (refusal.place && refusal.placed) return columns_of(line, shown_span(refusal, *refusal.place), characters_in_utf8);
    if (refusal.place) return columns_of(line, *refusal.place);
    return locate_by_scan(line, refusal);
}

std::optional<Location> locate_by_scan(std::string_view line, const Refusal& refusal) {
    if (!refusal.placed) {
        if (refusal.code != RefusalCode::InvalidJson) return std::nullopt;
        const auto offset = syntax_error_offset(line);
        if (!offset) return std::nullopt;
        const auto column = column_at(line, *offset);
        return Location{column, column + 1};
    }
    return columns_of(line, shown_span(refusal, place_of(line, refusal)));
}

}  // namespace morva::lint
