#include "chat/protocol/near_miss.hpp"

#include <algorithm>
#include <vector>

namespace morva::chat::protocol {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::size_t allowed_edits(std::string_view expected) {
    if (expected.size() <= 3) return 0;
    return expected.size() <= 8 ? 1 : 2;
}

// Optimal string alignment over three rows; names longer than the limit allows never get this far.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t difference = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (difference > limit) return limit + 1;
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t row_best = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = folded(a[i - 1]) == folded(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
            row_best = std::min(row_best, current[j]);
        }
        if (row_best > limit) return limit + 1;
        before.swap(previous);
        previous.swap(current);
    }
    return std::min(previous[b.size()], limit + 1);
}

void NearMiss::consider(std::string_view expected) {
    const std::size_t limit = allowed_edits(expected);
    const std::size_t distance = edit_distance(name_, expected, limit);
    if (distance > limit) return;
    if (best_.empty() || distance < best_distance_) {
        best_ = expected;
        best_distance_ = distance;
        ambiguous_ = false;
    } else if (distance == best_distance_) {
        ambiguous_ = true;
    }
}

}  // namespace morva::chat::protocol
