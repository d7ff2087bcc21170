// Notices input that is not one JSON document a line, where every line's refusal would only puzzle a reader:
// a document spread over lines (pretty-printed), documents gathered in an array on one line, or lines that end
// in CR alone. The lint says so once per input, with the command that makes NDJSON of it: of a spread document
// whose member holds an array of objects (a collection of documents), the items of that member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morva::lint {

class InputShape {
public:
    // Looks at the input's next non-blank line; true when the note is ready, once. A spread document is followed
    // past its first line until a member tells what it holds, or the document ends.
    bool see(std::string_view line, std::uint64_t number);

    // At the input's end: a note found and not yet said.
    bool pending() const { return found_ != Found::Nothing && !said_; }

    // What was found, as safe text about the input shown as `name` ("-" for standard input), which was gzip data
    // when `compressed`.
    std::string note(std::string_view name, bool compressed) const;

    // The line where it was found.
    std::uint64_t line() const { return line_; }

private:
    enum class Found { Nothing, SpreadDocument, SpreadArray, ArrayLine, CrLineEnds };

    bool follow_document(std::string_view text);
    bool say() { return said_ = true; }

    Found found_ = Found::Nothing;
    bool said_ = false;
    bool first_seen_ = false;
    std::uint64_t line_ = 0;
    std::int64_t depth_ = 0;          // of a spread document, after the lines seen
    std::string opened_array_;        // the member whose array the line before opened, at the top level
    std::string collection_member_;   // the member found holding an array of objects
};

}  // namespace morva::lint
