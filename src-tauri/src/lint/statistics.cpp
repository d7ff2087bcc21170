#include "lint/statistics.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>


namespace morva::lint {

std::string folded_pointer(std::string_view pointer) {
    std::string out;
    out.reserve(pointer.size());
    for (std::size_t at = 0; at < pointer.size();) {
        const std::size_t end = std::min(pointer.find('/', at + 1), pointer.size());
        const auto token = pointer.substr(at + 1, end - at - 1);
        const bool index = !token.empty() && token.find_first_not_of("0123456789") == token.npos;
        out.append("/").append(index ? std::string_view("*") : token);
        at = end;
    }
    return out;
}

std::optional<RefusalKind> kind_of(const Refusal& refusal) {
    if (refusal.message.size() + refusal.pointer.size() > kMaxKindBytes) return std::nullopt;
    return RefusalKind{refusal.message, folded_pointer(refusal.pointer), refusal.placed};
}

std::size_t Statistics::Hash::operator()(const RefusalKind& kind) const {
    const std::hash<std::string> hash;
    return (hash(kind.message) * 31 ^ hash(kind.pointer)) + kind.placed;
}

void Statistics::add(std::optional<RefusalKind> kind) {
    if (kind) {
        if (const auto kept = counts_.find(*kind); kept != counts_.end()) {
            ++kept->second;
            return;
        }
        if (counts_.size() < kMaxKinds) {
            counts_.emplace(std::move(*kind), 1);
            return;
        }
    }
    ++others_;
}

std::vector<Statistics::Row> Statistics::rows() const {
    std::vector<Row> rows;
    rows.reserve(counts_.size());
    for (const auto& [kind, count] : counts_) rows.push_back({&kind, count});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.kind->message != b.kind->message) return a.kind->message < b.kind->message;
        if (a.kind->pointer != b.kind->pointer) return a.kind->pointer < b.kind->pointer;
        return a.kind->placed < b.kind->placed;
    });
    return rows;
}

}  // namespace morva::lint
