// Splits a source into lines through one reused chunk, for chat_protocol_lint.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "lint/io.hpp"

namespace morva::lint {

class LineReader {
public:
    enum class Line { Read, TooLong, End, Failed };

    LineReader(Source& source, std::size_t max_line_bytes) : source_(source), max_line_bytes_(max_line_bytes) {}

    // Appends the next line, without its '\n', to `text`. A line longer than the limit is skipped (TooLong,
    // `text` as it was): its bytes are held only up to the limit, and that memory is given back at once.
    // End at the end of the input; Failed, `text` as it was, when the source fails (see error()).
    Line append_line(std::string& text);

    // Whether more input is at hand without waiting: false at the end, and when the last read took all
    // the source had (a pipe gone quiet).
    bool has_input_at_hand() const { return begin_ < end_ || !drained_; }

    std::error_code error() const { return error_; }

private:
    bool refill();

    Source& source_;
    std::size_t max_line_bytes_;
    std::vector<char> chunk_ = std::vector<char>(std::size_t{1} << 18);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool drained_ = false;
    std::error_code error_;
};

}  // namespace morva::lint
