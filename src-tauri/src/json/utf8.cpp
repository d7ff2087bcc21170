#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace morva::json {

bool is_valid_utf8(std::string_view text) {
    Utf8Checker checker;
    return checker.add(text) && checker.valid();
}

namespace {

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
    if ((lead & 0xE0) == 0xC0) {
        length_ = 2, code_ = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length_ = 3, code_ = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length_ = 4, code_ = lead & 0x07;
    } else {
        valid_so_far_ = false;
        return;
    }
    pending_ = length_ - 1;
}

void Utf8Checker::continue_sequence(unsigned char byte) {
    if ((byte & 0xC0) != 0x80) {
        valid_so_far_ = false;
        return;
    }
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--pending_ > 0) return;
    // Overlong forms, code points past U+10FFFF and surrogates are not UTF-8.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid_so_far_ = code_ >= smallest[length_] && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
}

}  // namespace morva::json
