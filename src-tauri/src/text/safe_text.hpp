// Text that the programs print, made safe for where it goes: a terminal, or a JSON line that may reach one.
#pragma once

#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace morva::text {

// The text as it may reach a terminal: every character that shows nothing or acts on the terminal (the Unicode
// general categories Cc, Cf, Zl, Zp, Co and Cn, and the variation selectors) written as \uXXXX, or \UXXXXXXXX
// beyond the Basic Multilingual Plane, each byte that is not UTF-8 as \xNN and the backslash as \\, so that
// the text stays on one line, acts on nothing and hides no character.
void append_escaped(std::string& out, std::string_view text);

// JSON text with the characters that append_escaped escapes written as \uXXXX escapes (a surrogate pair of them
// beyond the Basic Multilingual Plane), so that it hides no character and reads back as the same value; any
// other byte, one that is not UTF-8 too, is kept.
void append_json_text(std::string& out, std::string_view text);

// The value as one line of JSON, '\n' included, with the characters that append_escaped escapes written as
// \uXXXX escapes (a surrogate pair of them beyond the Basic Multilingual Plane), so that a JSON line reaching a
// terminal acts on nothing either; the value read back is the same.
void append_json_line(std::string& out, const json::Json& value);

// The text as a JSON string, quotes included, byte for byte as append_json_line writes it inside a value.
void append_json_string(std::string& out, std::string_view text);

// Safe text as a GitHub workflow command's message, or with `property` as a property's value: the runner reads
// '%', CR and LF (and in a property ':' and ',') as its own unless they are percent-encoded.
void append_command_text(std::string& out, std::string_view safe, bool property);

}  // namespace morva::text
