// chat_protocol_lint --statistics: how many lines each kind of refusal refused, in bounded memory. A kind is a rule
// and a place, whatever values the messages quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lint/line_check.hpp"

namespace morva::lint {

// A kind of refusal: its rule (an index in rules()), and the pointer with every array index written as "*" (the
// empty pointer of a placed refusal is the whole document's); with the message of its first line.
struct RefusalKind {
    std::size_t rule = 0;
    std::string pointer;
    bool placed = true;
    std::string message;  // of the kind's first line, not part of the kind
    std::uint64_t first_entry = 0;  // that line's place among the reported lines, from 0

    bool operator==(const RefusalKind& other) const {
        return rule == other.rule && pointer == other.pointer && placed == other.placed;
    }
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
    // Counts one refused line (or finding), in the order of the reports. A kind not yet kept is kept while there
    // is room: the first kinds of the input, whatever the threads.
    void add(std::optional<RefusalKind> kind);

    struct Row {
        const RefusalKind* kind;
        std::uint64_t count;
    };
    // The kinds kept, most lines first (ties in byte order of the rule's id, then the pointer, the unplaced first).
    std::vector<Row> rows() const;
    // The lines of the kinds not kept.
    std::uint64_t others() const { return others_; }

private:
    struct Hash {
        std::size_t operator()(const RefusalKind& kind) const;
    };

    std::unordered_map<RefusalKind, std::uint64_t, Hash> counts_;
    std::uint64_t others_ = 0;
    std::uint64_t added_ = 0;
};

}  // namespace morva::lint
