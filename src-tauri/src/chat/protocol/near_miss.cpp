#include "chat/protocol/near_miss.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace morva::chat::protocol {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

// Optimal string alignment, computed only within `limit` of the diagonal (no cell further from it can be within
// the limit) and stopped once a row has no cell within it. The rows stay on the stack for names of the tables'
// lengths: a refusal may weigh an unknown name against every name of a table.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t difference = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (difference > limit) return limit + 1;
    const std::size_t beyond = limit + 1;  // any distance over the limit
    constexpr std::size_t kRowOnStack = 64;
    const std::size_t width = b.size() + 2;  // a cell past the end, kept beyond the limit
    std::array<std::size_t, 3 * (kRowOnStack + 2)> on_stack;
    std::vector<std::size_t> on_heap;
    std::size_t* rows = on_stack.data();
    if (b.size() > kRowOnStack) {
        on_heap.resize(3 * width);
        rows = on_heap.data();
    }
    std::size_t* before = rows;
    std::size_t* previous = rows + width;
    std::size_t* current = rows + 2 * width;
    for (std::size_t j = 0; j < width; ++j) previous[j] = std::min(j, beyond);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t first = i > limit ? i - limit : 1, last = std::min(b.size(), i + limit);
        current[first - 1] = first == 1 ? std::min(i, beyond) : beyond;
        current[last + 1] = beyond;
        std::size_t row_best = current[first - 1];
        const char here = folded(a[i - 1]);
        for (std::size_t j = first; j <= last; ++j) {
            std::size_t cell = previous[j - 1] + (here == folded(b[j - 1]) ? 0 : 1);
            cell = std::min(cell, std::min(previous[j], current[j - 1]) + 1);
            if (i > 1 && j > 1 && here == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
                cell = std::min(cell, before[j - 2] + 1);
            }
            current[j] = std::min(cell, beyond);
            row_best = std::min(row_best, current[j]);
        }
        if (row_best > limit) return beyond;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

NearMiss::NearMiss(std::string_view name) : name_(name) {
    if (name.size() > kMostCounted) return;
    for (const char c : name) ++letters_[folded(c) & 63];
}

// An edit adds at most one letter to either side's count and takes at most one away. The letters that only the
// name has number the name's length less the expected name's, plus those that only the expected name has.
bool NearMiss::letters_differ(std::string_view expected, std::size_t limit) const {
    if (name_.size() > kMostCounted || expected.size() > kMostCounted) return false;  // left to the distance
    auto letters = letters_;
    std::size_t only_expected = 0;
    for (const char c : expected) {
        if (--letters[folded(c) & 63] < 0 && ++only_expected > limit) return true;
    }
    const std::size_t only_name = name_.size() + only_expected - expected.size();
    return only_name > limit;
}

void NearMiss::consider_near(std::string_view expected, std::size_t limit) {
    if (letters_differ(expected, limit)) return;
    const std::size_t distance = edit_distance(name_, expected, limit);
    if (distance > limit) return;
    if (best_.empty() || distance < best_distance_) {
        best_ = expected;
        best_distance_ = distance;
        ambiguous_ = false;
    } else if (distance == best_distance_ && expected != best_) {  // a name offered twice is still one
        ambiguous_ = true;
    }
}

}  // namespace morva::chat::protocol
