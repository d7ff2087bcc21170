#include "lint/input_shape.hpp"

#include "lint/safe_text.hpp"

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
    if (found_ != Found::Nothing) return false;
    const bool first = !first_seen_;
    first_seen_ = true;
    const auto text = line.front() == '{' ? line : line.substr(line.find_first_not_of(kSpace));  // not blank
    if (first && ends_lines_in_cr(text)) {
        found_ = Found::CrLineEnds;
    } else if (first && open_brackets(text) > 0) {
        found_ = text.starts_with('[') ? Found::SpreadArray : Found::SpreadDocument;
    } else if (is_array_of_objects(text)) {
        found_ = Found::ArrayLine;
    } else {
        return false;
    }
    line_ = number;
    return true;
}

std::string InputShape::note(std::string_view name, bool compressed) const {
    const std::string shown = name == "-" ? "standard input" : std::string(name);
    std::string text;
    switch (found_) {
    case Found::Nothing:
        return "";
    case Found::SpreadDocument:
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
    std::string line = "chat_protocol_lint: ";
    append_escaped(line, text);
    return line + "\n";
}

}  // namespace morva::lint
