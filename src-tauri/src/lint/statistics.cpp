#include "lint/statistics.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "json/json.hpp"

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
    return RefusalKind{refusal.message, folded_pointer(refusal.pointer)};
}

std::size_t Statistics::Hash::operator()(const RefusalKind& kind) const {
    const std::hash<std::string> hash;
    return hash(kind.message) * 31 ^ hash(kind.pointer);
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

void Statistics::append(std::string& out, Format format) const {
    using Entry = const std::pair<const RefusalKind, std::uint64_t>*;
    std::vector<Entry> entries;
    for (const auto& entry : counts_) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](Entry a, Entry b) {
        if (a->second != b->second) return a->second > b->second;
        if (a->first.message != b->first.message) return a->first.message < b->first.message;
        return a->first.pointer < b->first.pointer;
    });
    if (format == Format::Json) {
        for (const Entry entry : entries) {
            json::Json line = {{"count", entry->second}, {"message", entry->first.message}};
            if (!entry->first.pointer.empty()) line["pointer"] = entry->first.pointer;
            append_json_line(out, line);
        }
        if (others_ > 0) append_json_line(out, {{"count", others_}, {"other", true}});
        return;
    }
    std::size_t width = std::to_string(others_).size();
    for (const Entry entry : entries) width = std::max(width, std::to_string(entry->second).size());
    const auto append_count = [&](std::uint64_t count) {
        const auto digits = std::to_string(count);
        out.append(2 + width - digits.size(), ' ').append(digits).append("  ");
    };
    for (const Entry entry : entries) {
        append_count(entry->second);
        append_escaped(out, entry->first.message);
        if (!entry->first.pointer.empty()) append_escaped(out.append(" (at "), entry->first.pointer);
        out.append(entry->first.pointer.empty() ? "\n" : ")\n");
    }
    if (others_ > 0) {
        append_count(others_);
        out.append("other kinds\n");
    }
}

}  // namespace morva::lint
