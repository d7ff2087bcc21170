#include "text/safe_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "json/json.hpp"
#include "json/utf8.hpp"
#include "utf8proc.h"

namespace morva::text {
namespace {

// Bytes shown as they are: printable ASCII but the backslash, which starts an escape, and with `in_string` the
// quote, which ends a JSON string.
bool plain(char c, bool in_string) { return c >= 0x20 && c < 0x7f && c != '\\' && !(in_string && c == '"'); }

// The end of the run of plain bytes from `at`, eight bytes at a time while none of them is a control byte, a
// byte from 0x7F up, a backslash or (`in_string`) a quote (a word that might hold one is looked at byte by byte):
// reports are mostly plain text.
constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;

// The bytes of a word from DEL up, each as its high bit.
constexpr std::uint64_t from_delete(std::uint64_t word) { return (word | (word + kOnes)) & kHighs; }

std::size_t plain_run_end(std::string_view text, std::size_t at, bool in_string = false) {
    const std::uint64_t quote = in_string ? kOnes * '"' : kOnes * '\\';
    const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
        if (below_space | from_delete(word) | has_zero_byte(word ^ (kOnes * '\\')) | has_zero_byte(word ^ quote)) {
            break;
        }
    }
    while (at < text.size() && plain(text[at], in_string)) ++at;
    return at;
}

// The end of the run of bytes below DEL from `at`, eight at a time while there is no other: JSON lines are mostly
// ASCII.
std::size_t below_delete_run_end(std::string_view text, std::size_t at) {
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (from_delete(word)) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x7F) ++at;
    return at;
}

// Characters that show nothing or act on a terminal rather than show, by their Unicode general category: controls
// (Cc: C0, DEL, C1), format characters (Cf: the zero-width space and joiners, the word joiner, the soft hyphen,
// the byte order mark, the bidirectional controls, tags, ...), the line and paragraph separators (Zl, Zp),
// private-use (Co) and unassigned (Cn) code points; and the variation selectors (the Mongolian free ones among
// them), marks that change how the character before them shows. Other marks, combining ones among them, show with their base character.
bool shown_escaped(char32_t code) {
    const bool variation_selector = (code >= 0x180B && code <= 0x180D) || code == 0x180F ||
                                    (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
    if (variation_selector) return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN: return true;
        default: return false;
    }
}

// "<prefix>" and the value's last `digits` hexadecimal digits, in lower case: "\\x" and 2, "\\u" and 4, or "\\U"
// and 8.
void append_hex(std::string& out, std::string_view prefix, unsigned value, int digits) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    out.append(prefix);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// \uXXXX, or \UXXXXXXXX beyond the Basic Multilingual Plane.
void append_text_escape(std::string& out, char32_t code) {
    if (code > 0xFFFF) return append_hex(out, "\\U", unsigned(code), 8);
    append_hex(out, "\\u", unsigned(code), 4);
}

// \uXXXX, or beyond the Basic Multilingual Plane the two of its UTF-16 surrogate pair, as JSON has it.
void append_json_escape(std::string& out, char32_t code) {
    if (code > 0xFFFF) {
        const char32_t offset = code - 0x10000;
        append_hex(out, "\\u", unsigned(0xD800 + (offset >> 10)), 4);
        code = 0xDC00 + (offset & 0x3FF);
    }
    append_hex(out, "\\u", unsigned(code), 4);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        at = plain_run_end(text, at);
        out.append(text.substr(start, at - start));
        if (at == text.size()) break;
        if (text[at] == '\\') {
            out += "\\\\";
            ++at;
            continue;
        }
        const auto character = json::first_utf8_sequence(text.substr(at));
        if (character.length == 0) {
            append_hex(out, "\\x", static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        if (shown_escaped(character.code)) {
            append_text_escape(out, character.code);
        } else {
            out.append(text.substr(at, character.length));
        }
        at += character.length;
    }
}

void append_json_text(std::string& out, std::string_view text) {
    // What needs escaping is at or above DEL, so inside a string, where a \uXXXX escape (a surrogate pair of
    // them beyond the Basic Multilingual Plane) stands for the same character.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        at = below_delete_run_end(text, at);
        out.append(text.substr(start, at - start));
        if (at == text.size()) break;
        const auto character = json::first_utf8_sequence(text.substr(at));
        const std::size_t length = std::max<std::size_t>(character.length, 1);
        if (character.length > 0 && shown_escaped(character.code)) {
            append_json_escape(out, character.code);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
}

void append_json_line(std::string& out, const json::Json& value) {
    // The writer escapes C0 controls, the quote and the backslash.
    append_json_text(out, json::one_line(value));
    out += '\n';
}

namespace {

// The writer's escape of the quote, the backslash or a C0 control.
void append_writer_escape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: out.append("\\u00").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (!json::is_valid_utf8(text)) {  // rare: the writer's own U+FFFD for what is not UTF-8
        append_json_text(out, json::one_line(json::Json(std::string(text))));
        return;
    }
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        at = plain_run_end(text, at, true);
        out.append(text.substr(start, at - start));
        if (at == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x7F) {
            append_writer_escape(out, byte);
            ++at;
            continue;
        }
        // DEL or a character beyond ASCII, whole since the text is UTF-8: append_json_text's escape, if any.
        const std::size_t length = std::max<std::size_t>(json::first_utf8_sequence(text.substr(at)).length, 1);
        append_json_text(out, text.substr(at, length));
        at += length;
    }
    out += '"';
}

void append_command_text(std::string& out, std::string_view safe, bool property) {
    for (const char c : safe) {
        switch (c) {
            case '%': out += "%25"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case ':': out += property ? "%3A" : ":"; break;
            case ',': out += property ? "%2C" : ","; break;
            default: out += c;
        }
    }
}

}  // namespace morva::text
