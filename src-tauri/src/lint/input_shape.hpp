// Notices input that is not one JSON document a line, where every line's refusal would only puzzle a reader:
// a document spread over lines (pretty-printed), documents gathered in an array on one line, or lines that end
// in CR alone. The lint says
// so once per input, on standard error, with the command that makes NDJSON of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morva::lint {

class InputShape {
public:
    // Looks at the input's next non-blank line; true when it shows the input is not NDJSON, the first time only.
    bool see(std::string_view line, std::uint64_t number);

    // What was found, as a line for standard error about the input shown as `name` ("-" for standard input),
    // which was gzip data when `compressed`.
    std::string note(std::string_view name, bool compressed) const;

private:
    enum class Found { Nothing, SpreadDocument, SpreadArray, ArrayLine, CrLineEnds };

    Found found_ = Found::Nothing;
    bool first_seen_ = false;
    std::uint64_t line_ = 0;
};

}  // namespace morva::lint
