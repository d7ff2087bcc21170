#include "json/json.hpp"

#include <cstdint>
#include <cstring>

namespace morva::json {

bool is_unsigned_integer(const Json& value) {
    return value.is_number_unsigned() || (value.type() == Json::value_t::number_integer && value.get<std::int64_t>() >= 0);
}

namespace {

Json::value_t number_kind(const Json& value) {
    return is_unsigned_integer(value) ? Json::value_t::number_unsigned : value.type();
}

}  // namespace

bool strictly_equal(const Json& a, const Json& b) {
    if (number_kind(a) != number_kind(b)) return false;
    switch (a.type()) {
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!strictly_equal(a[i], b[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto other = b.find(it.key());
                if (other == b.end() || !strictly_equal(*it, *other)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

std::string pretty(const Json& value) { return value.dump(2); }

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
