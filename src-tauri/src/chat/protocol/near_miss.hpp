// The expected name that a name the tables do not know was most likely meant to be, for a refusal's hint.
#pragma once

#include <cstddef>
#include <string_view>

namespace morva::chat::protocol {

// Offered the expected names one by one, keeps the one nearest to `name`: equal but for ASCII case, or a few
// edits away (an insertion, a deletion, a substitution or two neighbours swapped; one edit for names of up to
// 8 bytes, two for longer ones, none for names of up to 3). Nothing when no name is that near, or when two are
// equally near: a hint must point at one name.
class NearMiss {
public:
    explicit NearMiss(std::string_view name) : name_(name) {}

    void consider(std::string_view expected);

    // The nearest name, or empty.
    std::string_view best() const { return ambiguous_ ? std::string_view() : best_; }

private:
    std::string_view name_;
    std::string_view best_;
    std::size_t best_distance_ = 0;
    bool ambiguous_ = false;
};

// The edits allowed between `name` and `expected` for a near miss.
std::size_t allowed_edits(std::string_view expected);

// The edit distance of the two names, ASCII case ignored, or `limit` + 1 when it is more than `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace morva::chat::protocol
