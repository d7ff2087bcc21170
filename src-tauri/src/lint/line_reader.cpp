#include "lint/line_reader.hpp"

#include <algorithm>
#include <cstring>

namespace morva::lint {
namespace {

// Appends without letting the capacity grow past `limit`. The string's own growth, reserve() included, may
// double the capacity: a line just over half the limit would take twice its size. Past half the limit the
// capacity goes to the limit at once, so that no copy of a nearly full buffer is made on the way.
void append_within(std::string& text, const char* bytes, std::size_t count, std::size_t limit) {
    const std::size_t size = text.size() + count;
    if (size > text.capacity()) {
        const std::size_t capacity = std::max(size, 2 * text.capacity());
        std::string grown;
        grown.reserve(capacity > limit / 2 ? limit : capacity);
        grown.append(text);
        text.swap(grown);
    }
    text.append(bytes, count);
}

}  // namespace

LineReader::Line LineReader::append_line(std::string& text) {
    const std::size_t start = text.size();
    const std::size_t limit = start + max_line_bytes_;
    bool started = false;
    bool too_long = false;
    while (begin_ < end_ || refill()) {
        started = true;
        const char* bytes = chunk_.data() + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', end_ - begin_));
        const std::size_t length = newline ? std::size_t(newline - bytes) : end_ - begin_;
        if (!too_long && text.size() + length > limit) {
            too_long = true;
            text.resize(start);
            text.shrink_to_fit();
        }
        if (!too_long) append_within(text, bytes, length, limit);
        begin_ += length + (newline ? 1 : 0);
        if (newline) break;
    }
    if (error_) {
        text.resize(start);
        return Line::Failed;
    }
    if (!started) return Line::End;
    return too_long ? Line::TooLong : Line::Read;
}

// One read of the whole chunk: what it returns is what was at hand, so a line is handled as soon as it
// arrives on a pipe.
bool LineReader::refill() {
    if (error_) return false;
    std::size_t count = 0;
    error_ = source_.read(chunk_.data(), chunk_.size(), count);
    begin_ = 0;
    end_ = error_ ? 0 : count;
    drained_ = end_ < chunk_.size();
    return end_ > 0;
}

}  // namespace morva::lint
