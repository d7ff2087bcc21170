// The JSON value shared by the whole program.
//
// nlohmann::json keeps object members in a std::map<std::string, ...>, i.e. sorted by key in byte order,
// and parses non-negative integers as unsigned, negative ones as signed and the rest as floating point.
// Its own equality treats 1 and 1.0 as equal, so kind-aware comparison lives here.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace morva::json {

// Whether the value is a non-negative integer: JSON text has no signed zero or signed positive integers,
// so a value built from a signed C++ integer that is not negative counts as unsigned.
bool is_unsigned_integer(const Json& value);

// Equal only when every number has the same kind (unsigned, negative, floating point) and value;
// a non-negative number stored as signed counts as unsigned.
bool strictly_equal(const Json& a, const Json& b);

// The value of a JSON text. Throws Json::exception on a syntax error or a number beyond double's range.
Json parse(std::string_view text);

// Two-space indented text, members in key order, non-ASCII written as UTF-8. Throws on invalid UTF-8.
std::string pretty(const Json& value);

// The same on one line without spaces; bytes in strings that are not UTF-8 are written as U+FFFD.
std::string one_line(const Json& value);

// Runs the parser of parse() over the text, reporting to the handler instead of building a value; whether
// the handler took the whole text.
bool sax_parse(std::string_view text, Json::json_sax_t& handler);

}  // namespace morva::json
