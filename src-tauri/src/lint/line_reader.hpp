// Splits a stream into lines through one reused chunk, for chat_protocol_lint.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

namespace morva::lint {

class LineReader {
public:
    enum class Line { Read, TooLong, End };

    LineReader(std::streambuf& source, std::size_t max_line_bytes) : source_(source), max_line_bytes_(max_line_bytes) {}

    // Appends the next line, without its '\n', to `text`. A line longer than the limit is skipped (TooLong,
    // `text` as it was): its bytes are held only up to the limit, and that memory is given back at once.
    // End at the end of the input. Throws std::ios_base::failure when a file stream fails to read.
    Line append_line(std::string& text);

    // Whether more input is at hand without waiting: false at the end, and when a pipe has gone quiet.
    bool has_input_at_hand() const { return begin_ < end_ || source_.in_avail() > 0; }

private:
    bool refill();

    std::streambuf& source_;
    std::size_t max_line_bytes_;
    std::vector<char> chunk_ = std::vector<char>(std::size_t{1} << 16);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace morva::lint
