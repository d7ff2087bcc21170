// chat_protocol_lint --statistics: how many lines each kind of refusal refused, in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lint/line_check.hpp"

namespace morva::lint {

// A kind of refusal: the message as it is, and the pointer with every array index written as "*" (the empty
// pointer of a placed refusal is the whole document's).
struct RefusalKind {
    std::string message;
    std::string pointer;
    bool placed = true;

    bool operator==(const RefusalKind&) const = default;
};

// At most this many kinds are kept, each of at most kMaxKindBytes of text; the lines of the others are counted
// together, so that memory stays bounded whatever the input holds.
inline constexpr std::size_t kMaxKinds = 1000;
inline constexpr std::size_t kMaxKindBytes = 4096;

// The refusal's kind, or nothing when its text is too long to keep.
std::optional<RefusalKind> kind_of(const Refusal& refusal);

// "/a/12/b/0" as "/a/*/b/*": tokens that are all digits, as array indices are, become "*".
std::string folded_pointer(std::string_view pointer);

class Statistics {
public:
    // Counts one refused line. A kind not yet kept is kept while there is room: the first kinds of the input,
    // whatever the threads, when lines are added in input order.
    void add(std::optional<RefusalKind> kind);

    struct Row {
        const RefusalKind* kind;
        std::uint64_t count;
    };
    // The kinds kept, most lines first (ties in byte order of the message, then the pointer, the unplaced first).
    std::vector<Row> rows() const;
    // The lines of the kinds not kept.
    std::uint64_t others() const { return others_; }

private:
    struct Hash {
        std::size_t operator()(const RefusalKind& kind) const;
    };

    std::unordered_map<RefusalKind, std::uint64_t, Hash> counts_;
    std::uint64_t others_ = 0;
};

}  // namespace morva::lint
