#include "lint/safe_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "json/json.hpp"
#include "json/utf8.hpp"

namespace morva::lint {
namespace {

// Bytes shown as they are: printable ASCII but the backslash, which starts an escape.
bool plain(char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }

// The end of the run of plain bytes from `at`, eight bytes at a time while none of them is a control byte, a
// byte from 0x7F up or a backslash (a word that might hold one is looked at byte by byte): reports are mostly
// plain text.
constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;

// The bytes of a word from DEL up, each as its high bit.
constexpr std::uint64_t from_delete(std::uint64_t word) { return (word | (word + kOnes)) & kHighs; }

std::size_t plain_run_end(std::string_view text, std::size_t at) {
    const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
        if (below_space | from_delete(word) | has_zero_byte(word ^ (kOnes * '\\'))) break;
    }
    while (at < text.size() && plain(text[at])) ++at;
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

// Characters that would act on a terminal or change how the line reads rather than show: C0, DEL and C1
// controls, the line and paragraph separators, and the bidirectional controls (the marks ALM, LRM and RLM, the
// embeddings, overrides and isolates).
bool shown_escaped(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void append_hex(std::string& out, const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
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
            append_hex(out, "\\x%02x", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (shown_escaped(character.code)) {
            append_hex(out, "\\u%04x", unsigned(character.code));
        } else {
            out.append(text.substr(at, character.length));
        }
        at += character.length;
    }
}

void append_json_line(std::string& out, const json::Json& value) {
    // The writer escapes C0 controls, the quote and the backslash; what else needs escaping is at or above DEL,
    // so inside a string, where a \uXXXX escape stands for the same character.
    const std::string text = json::one_line(value);
    const std::string_view rest(text);
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t start = at;
        at = below_delete_run_end(rest, at);
        out.append(rest.substr(start, at - start));
        if (at == rest.size()) break;
        const auto character = json::first_utf8_sequence(rest.substr(at));
        const std::size_t length = std::max<std::size_t>(character.length, 1);  // the writer leaves none invalid
        if (shown_escaped(character.code)) {
            append_hex(out, "\\u%04x", unsigned(character.code));
        } else {
            out.append(rest.substr(at, length));
        }
        at += length;
    }
    out += '\n';
}

}  // namespace morva::lint
