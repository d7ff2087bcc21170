#include "lint/statistics.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "chat/protocol/keyed_hash.hpp"
#include "lint/rules.hpp"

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
    return RefusalKind{rule_index(refusal.code), folded_pointer(refusal.pointer), refusal.placed, refusal.message};
}

std::size_t Statistics::Hash::operator()(const RefusalKind& kind) const {
    const auto place = chat::protocol::keyed::of_text(kind.pointer);
    return std::size_t(chat::protocol::keyed::combine(place, kind.rule * 2 + kind.placed));
}

void Statistics::add(std::optional<RefusalKind> kind) {
    const std::uint64_t entry = added_++;
    if (kind) {
        kind->first_entry = entry;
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
        if (a.kind->rule != b.kind->rule) return rules()[a.kind->rule].id < rules()[b.kind->rule].id;
        if (a.kind->pointer != b.kind->pointer) return a.kind->pointer < b.kind->pointer;
        return a.kind->placed < b.kind->placed;
    });
    return rows;
}

}  // namespace morva::lint
