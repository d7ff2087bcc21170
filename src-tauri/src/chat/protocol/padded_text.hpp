// A text that a parser may read past its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace morva::chat::protocol {

// A text and the bytes after it that may be read, whatever they hold. A parser reads a text with kPadding such
// bytes where it is, and copies any other into a padded buffer of its own first.
class PaddedText {
public:
    static constexpr std::size_t kPadding = 64;

    // A text with nothing after it to read.
    PaddedText(std::string_view text) : buffer_(text), size_(text.size()) {}
    PaddedText(const std::string& text) : PaddedText(std::string_view(text)) {}
    // The first `size` bytes of `buffer`, padded by the rest of it.
    PaddedText(std::string_view buffer, std::size_t size) : buffer_(buffer), size_(std::min(size, buffer.size())) {}

    std::string_view text() const { return buffer_.substr(0, size_); }
    bool padded() const { return buffer_.size() - size_ >= kPadding; }

    // The text without its first `count` bytes, padded as it was.
    PaddedText without_prefix(std::size_t count) const {
        count = std::min(count, size_);
        return PaddedText(buffer_.substr(count), size_ - count);
    }

private:
    std::string_view buffer_;
    std::size_t size_;
};

}  // namespace morva::chat::protocol
