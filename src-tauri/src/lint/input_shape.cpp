#include "lint/input_shape.hpp"

#include <optional>

#include "chat/protocol/wire.hpp"
#include "text/safe_text.hpp"

namespace morva::lint {
namespace {

constexpr std::string_view kSpace = " \t\r";

// The brackets that the line leaves open, outside strings: more than none when a document goes on past it.
std::int64_t open_brackets(std::string_view line) {
    std::int64_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\') ++i;
            in_string = c != '"';
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return depth;
}

// A CR with more after it than white space: lines that end in CR alone, which a JSON text never holds raw (and
// which jq reads as the white space between documents).
bool ends_lines_in_cr(std::string_view text) {
    const auto cr = text.find('\r');
    return cr != text.npos && text.find_first_not_of(kSpace, cr) != text.npos;
}

// "[", objects, "]": a whole array of documents, without parsing it.
bool is_array_of_objects(std::string_view text) {
    if (!text.starts_with('[')) return false;  // most lines: one look
    const auto first_item = text.find_first_not_of(kSpace, 1);
    const auto last = text.find_last_not_of(kSpace);
    return first_item != text.npos && text[first_item] == '{' && text[last] == ']';
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kSpace);
    return first == text.npos ? std::string_view() : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool is_identifier(std::string_view name) {
    return !name.empty() && !(name.front() >= '0' && name.front() <= '9') &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == name.npos;
}

// A line of a spread object that starts a member, `"name": value...`: the name, written without escapes, and the
// start of the value.
struct MemberLine {
    std::string_view name;
    std::string_view value;
};
std::optional<MemberLine> member_line(std::string_view text) {
    if (!text.starts_with('"')) return std::nullopt;
    const auto close = text.find_first_of("\\\"", 1);
    if (close == text.npos || text[close] != '"') return std::nullopt;
    const auto rest = trimmed(text.substr(close + 1));
    if (!rest.starts_with(':')) return std::nullopt;
    return MemberLine{text.substr(1, close - 1), trimmed(rest.substr(1))};
}

// The name as one word of a POSIX shell.
std::string shell_word(std::string_view name) {
    const bool plain = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./+,:@%=-") == name.npos;
    if (plain) return std::string(name);
    std::string word = "'";
    for (const char c : name) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string_view without_suffix(std::string_view name, std::string_view suffix) {
    return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

// Where the NDJSON could go: beside the input, never over it.
std::string ndjson_name(std::string_view name, bool compressed) {
    const auto base = compressed ? without_suffix(name, ".gz") : name;
    if (base.ends_with(".ndjson")) return std::string(without_suffix(base, ".ndjson")) + ".lines.ndjson";
    return std::string(without_suffix(base, ".json")) + ".ndjson";
}

// How to write each document (or each item of the arrays) on a line of its own, after "to make NDJSON of it".
std::string command(std::string_view name, bool compressed, std::string_view filter) {
    const std::string jq = "jq -c " + std::string(filter);
    if (name == "-") return ", pipe it through " + std::string(compressed ? "zcat | " : "") + jq;
    const std::string word = shell_word(name), output = " > " + shell_word(ndjson_name(name, compressed));
    return ": " + (compressed ? "zcat " + word + " | " + jq + output : jq + " " + word + output);
}

}  // namespace

bool InputShape::see(std::string_view line, std::uint64_t number) {
    if (said_) return false;
    if (found_ == Found::SpreadDocument) return follow_document(trimmed(line));
    const bool first = !first_seen_;
    first_seen_ = true;
    const auto text = line.front() == '{' ? line : line.substr(line.find_first_not_of(kSpace));  // not blank
    const auto depth = first ? open_brackets(text) : 0;
    if (first && ends_lines_in_cr(text)) {
        found_ = Found::CrLineEnds;
    } else if (depth > 0) {
        found_ = text.starts_with('[') ? Found::SpreadArray : Found::SpreadDocument;
    } else if (is_array_of_objects(text)) {
        found_ = Found::ArrayLine;
    } else {
        return false;
    }
    line_ = number;
    if (found_ != Found::SpreadDocument) return say();
    depth_ = depth;
    return false;
}

// A line of a spread document after its first: said once a top-level member opens an array whose first item is an
// object (a collection of documents, whose items the note makes NDJSON of), or is the protocol's version (the
// document is itself one the lint reads), or once the document ends.
bool InputShape::follow_document(std::string_view text) {
    if (depth_ == 2 && !opened_array_.empty() && text.starts_with('{')) {
        collection_member_ = opened_array_;
        return say();
    }
    opened_array_.clear();
    if (depth_ == 1) {
        const auto member = member_line(text);
        if (member && member->name == chat::protocol::kVersionMember) return say();
        if (member && member->value == "[" && is_identifier(member->name)) opened_array_ = member->name;
    }
    depth_ += open_brackets(text);
    return depth_ <= 0 && say();
}

std::string InputShape::note(std::string_view name, bool compressed) const {
    const std::string shown = name == "-" ? "standard input" : std::string(name);
    std::string text;
    switch (found_) {
    case Found::Nothing:
        return "";
    case Found::SpreadDocument:
        if (!collection_member_.empty()) {
            text = shown + " looks like a JSON document spread over lines whose member `" + collection_member_ +
                   "` holds an array of documents, not one document a line (NDJSON); to make NDJSON of them" +
                   command(name, compressed, "'." + collection_member_ + "[]'");
            break;
        }
        text = shown + " looks like a JSON document spread over lines, not one document a line (NDJSON); to make "
                       "NDJSON of it" + command(name, compressed, ".");
        break;
    case Found::SpreadArray:
        text = shown + " looks like a JSON array spread over lines, not one document a line (NDJSON); to make "
                       "NDJSON of its items" + command(name, compressed, "'.[]'");
        break;
    case Found::CrLineEnds:
        text = shown + " ends its lines in CR alone, not LF, and is read as one line; to make NDJSON of it" +
               command(name, compressed, ".");
        break;
    case Found::ArrayLine:
        text = shown + ":" + std::to_string(line_) + " holds a JSON array of documents, not one document; to make "
               "NDJSON of the arrays' items" + command(name, compressed, "'.[]'");
        break;
    }
    std::string safe;
    text::append_escaped(safe, text);
    return safe;
}

}  // namespace morva::lint
