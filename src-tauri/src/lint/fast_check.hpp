// The lint's fast path: the reader's verdict and message for an event line, found by walking the descriptor
// tables over a simdjson document instead of building, copying and writing back trees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morva::lint {

struct FastVerdict {
    // False for the lines whose verdict or message only the reader reproduces: text that simdjson does not
    // take (invalid JSON, integers beyond 64 bits, nesting past the lint's limit) or tables the walk
    // does not cover.
    bool decided = false;
    std::optional<std::string> refusal;  // when decided: the reader's message, or nothing for an accepted event
};

// Keeps its parser and buffer from line to line: one per thread.
class FastChecker {
public:
    FastChecker();
    ~FastChecker();
    FastChecker(const FastChecker&) = delete;
    FastChecker& operator=(const FastChecker&) = delete;

    FastVerdict check(std::string_view line);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace morva::lint
