#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace morva::json {

bool is_valid_utf8(std::string_view text) {
    Utf8Checker checker;
    return checker.add(text) && checker.valid();
}

namespace {

// The length of the sequence that a lead byte begins and the bits of the code point that it holds; length 0 for
// a byte that begins none.
struct Lead {
    int length = 0;
    char32_t bits = 0;
};

Lead lead_of(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return {2, char32_t(lead & 0x1F)};
    if ((lead & 0xF0) == 0xE0) return {3, char32_t(lead & 0x0F)};
    if ((lead & 0xF8) == 0xF0) return {4, char32_t(lead & 0x07)};
    return {};
}

// Overlong forms, code points past U+10FFFF and surrogates are not UTF-8.
bool well_formed(char32_t code, int length) {
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= kSmallest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// The end of the run of ASCII bytes that starts at `i`, found eight bytes at a time where it can be.
std::size_t end_of_ascii(std::string_view text, std::size_t i) {
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool Utf8Checker::add(std::string_view piece) {
    std::size_t i = 0;
    while (valid_so_far_ && i < piece.size()) {
        if (pending_ == 0) {
            i = end_of_ascii(piece, i);
            if (i < piece.size()) begin_sequence(static_cast<unsigned char>(piece[i++]));
        } else {
            continue_sequence(static_cast<unsigned char>(piece[i++]));
        }
    }
    return valid_so_far_;
}

void Utf8Checker::begin_sequence(unsigned char lead) {
    const Lead begun = lead_of(lead);
    if (begun.length == 0) {
        valid_so_far_ = false;
        return;
    }
    length_ = begun.length, code_ = begun.bits;
    pending_ = length_ - 1;
}

void Utf8Checker::continue_sequence(unsigned char byte) {
    if ((byte & 0xC0) != 0x80) {
        valid_so_far_ = false;
        return;
    }
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--pending_ > 0) return;
    valid_so_far_ = well_formed(code_, length_);
}

Utf8Sequence first_utf8_sequence(std::string_view text) {
    if (text.empty()) return {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) < 0x80) return {byte(0), 1};
    const Lead lead = lead_of(byte(0));
    const std::size_t length = std::size_t(lead.length);
    if (length == 0 || text.size() < length) return {};
    char32_t code = lead.bits;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        code = code << 6 | (byte(i) & 0x3F);
    }
    if (!well_formed(code, lead.length)) return {};
    return {code, length};
}

}  // namespace morva::json
