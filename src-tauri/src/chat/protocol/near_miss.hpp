// The expected name that a name the tables do not know was most likely meant to be, for a refusal's hint.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morva::chat::protocol {

// The edits allowed between a name and `expected` for a near miss.
inline std::size_t allowed_edits(std::string_view expected) {
    if (expected.size() <= 3) return 0;
    return expected.size() <= 8 ? 1 : 2;
}

// Offered the expected names one by one, keeps the one nearest to `name`: equal but for ASCII case, or a few
// edits away (an insertion, a deletion, a substitution or two neighbours swapped; one edit for names of up to
// 8 bytes, two for longer ones, none for names of up to 3). Nothing when no name is that near, or when two are
// equally near: a hint must point at one name.
class NearMiss {
public:
    explicit NearMiss(std::string_view name);

    void consider(std::string_view expected) {
        const std::size_t limit = allowed_edits(expected);
        const std::size_t longer = name_.size() > expected.size() ? name_.size() - expected.size() : 0;
        const std::size_t shorter = expected.size() > name_.size() ? expected.size() - name_.size() : 0;
        if (longer <= limit && shorter <= limit) consider_near(expected, limit);
    }

    // The nearest name, or empty.
    std::string_view best() const { return ambiguous_ ? std::string_view() : best_; }

private:
    // `expected`, of a length within `limit` of the name's.
    void consider_near(std::string_view expected, std::size_t limit);

    // Whether the two names' letters, counted, differ by more than `limit` edits can make up: most names are
    // told apart so, without the edit distance.
    bool letters_differ(std::string_view expected, std::size_t limit) const;

    std::string_view name_;
    // The name's bytes, case folded, counted by their low six bits, for names of up to kMostCounted bytes: a
    // count stays within a byte whatever the expected name takes away.
    static constexpr std::size_t kMostCounted = 127;
    std::array<std::int8_t, 64> letters_{};
    std::string_view best_;
    std::size_t best_distance_ = 0;
    bool ambiguous_ = false;
};

// The edit distance of the two names, ASCII case ignored, or `limit` + 1 when it is more than `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace morva::chat::protocol
