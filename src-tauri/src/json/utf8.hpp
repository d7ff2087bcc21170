// UTF-8 checks of bytes of any origin: names, arguments, file contents.
#pragma once

#include <cstddef>
#include <string_view>

namespace morva::json {

// Whether the bytes form valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The UTF-8 sequence at the start of a text: its code point and length; length 0 when the bytes there are not
// UTF-8 (a stray continuation byte, a sequence cut short, overlong, a surrogate, past U+10FFFF).
struct Utf8Sequence {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Sequence first_utf8_sequence(std::string_view text);

// Checks bytes that arrive piece by piece for valid UTF-8; a sequence may be split between pieces.
class Utf8Checker {
public:
    // False from the first byte on that no valid UTF-8 can contain.
    bool add(std::string_view piece);
    // Whether everything added is valid UTF-8, the last sequence complete.
    bool valid() const { return valid_so_far_ && pending_ == 0; }

private:
    void begin_sequence(unsigned char lead);
    void continue_sequence(unsigned char byte);

    bool valid_so_far_ = true;
    int length_ = 0;   // of the sequence being read
    int pending_ = 0;  // its continuation bytes still to come
    char32_t code_ = 0;
};

}  // namespace morva::json
