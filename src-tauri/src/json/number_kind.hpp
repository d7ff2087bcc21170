// The one rule for the kind of a JSON integer, light enough for any header.
#pragma once

#include <cstdint>

namespace morva::json {

// An integer that a parser stored as signed counts as unsigned when it is not negative ("-0" included): values
// compare, and are written, by that kind, whatever their parser or the code that built them stored.
constexpr bool counts_as_unsigned(std::int64_t stored) { return stored >= 0; }

}  // namespace morva::json
