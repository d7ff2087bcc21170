// The JSON value shared by the whole program.
//
// nlohmann::json keeps object members in a std::map<std::string, ...>, i.e. sorted by key in byte order,
// and parses non-negative integers as unsigned, negative ones as signed and the rest as floating point.
// Its own equality treats 1 and 1.0 as equal, so kind-aware comparison lives here.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace morva::json {

using Json = nlohmann::json;

// Whether the value is a non-negative integer: JSON text has no signed zero or signed positive integers,
// so a value built from a signed C++ integer that is not negative counts as unsigned.
bool is_unsigned_integer(const Json& value);

// Equal only when every number has the same kind (unsigned, negative, floating point) and value;
// a non-negative number stored as signed counts as unsigned.
bool strictly_equal(const Json& a, const Json& b);

// Two-space indented text, members in key order, non-ASCII written as UTF-8. Throws on invalid UTF-8.
std::string pretty(const Json& value);

// Whether the bytes form valid UTF-8.
bool is_valid_utf8(std::string_view text);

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
