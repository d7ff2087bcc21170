// chat_protocol_lint: checks NDJSON streams of chat protocol events with the protocol's own reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bin/chat_protocol_lint/fast_check.hpp"
#include "json/json.hpp"

namespace morva::lint {

// Deeper documents are refused before parsing: copying and comparing values recurses once per level.
inline constexpr std::size_t kMaxDepth = 128;
// Longer lines are refused unread, so that memory stays bounded whatever the input.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

// Whether arrays and objects nest deeper than `limit`, counting brackets outside strings.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// Parses one line as a JSON document; on failure returns the message that follows "invalid JSON: ".
std::optional<std::string> parse_json(std::string_view text, json::Json& out);

// The message for a refused line, or nothing when the line holds an accepted event, as the reader itself
// decides: the line parsed into a tree, then read. The reference that the fast path must agree with.
std::optional<std::string> check_line_with_reader(std::string_view line);

// Decides lines as check_line_with_reader does: by the fast path, and by the reader where the fast path
// cannot decide. Keeps the fast path's parser from line to line: one per thread.
class LineChecker {
public:
    std::optional<std::string> check(std::string_view line);

private:
    FastChecker fast_;
};

// LineChecker::check with the calling thread's own checker.
std::optional<std::string> check_line(std::string_view line);

bool is_blank(std::string_view line);

struct Tally {
    std::uint64_t events = 0;
    std::uint64_t refused = 0;
};

// The whole program: arguments without the program's name; returns the exit status.
int run_lint(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace morva::lint
