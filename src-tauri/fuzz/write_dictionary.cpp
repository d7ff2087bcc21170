// Writes a libFuzzer dictionary from the descriptor tables: every member name, tag key, tag and enumeration
// value as a JSON string, and the numbers at the edges of each integer kind's range, so that mutations
// reach deep into every variant.
//
// usage: write_dictionary > protocol.dict
#include <cstdint>
#include <iostream>
#include <limits>
#include <set>
#include <string>

#include "chat/protocol/model.hpp"

namespace {

using namespace morva::chat::protocol;

std::string quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

void collect(const TypeDescriptor& type, std::set<std::string>& words, std::set<const TypeDescriptor*>& seen);

void collect_members(const std::vector<MemberDescriptor>& members, std::set<std::string>& words,
                     std::set<const TypeDescriptor*>& seen) {
    for (const auto& member : members) {
        words.insert(quoted(member.name));
        if (member.kind.type) collect(*member.kind.type, words, seen);
    }
}

void collect(const TypeDescriptor& type, std::set<std::string>& words, std::set<const TypeDescriptor*>& seen) {
    if (!seen.insert(&type).second) return;
    collect_members(type.members, words, seen);
    for (const auto& value : type.values) words.insert(quoted(value));
    if (!type.tag_key.empty()) words.insert(quoted(type.tag_key));
    for (const auto& variant : type.variants) {
        words.insert(quoted(variant.tag));
        collect_members(variant.members, words, seen);
    }
    for (const auto* alternative : type.alternatives) collect(*alternative, words, seen);
    if (type.merged) collect(*type.merged, words, seen);
}

// The largest value of each integer kind, one past it, and the numbers whose kind or exactness matters.
void add_boundaries(std::set<std::string>& words) {
    for (const std::uint64_t max : {std::uint64_t{std::numeric_limits<std::uint8_t>::max()},
                                    std::uint64_t{std::numeric_limits<std::uint32_t>::max()},
                                    std::uint64_t(std::numeric_limits<std::int64_t>::max())}) {
        words.insert(std::to_string(max));
        words.insert(std::to_string(max + 1));
    }
    words.insert(std::to_string(std::numeric_limits<std::uint64_t>::max()));
    words.insert("18446744073709551616");
    words.insert(std::to_string(std::numeric_limits<std::int64_t>::min()));
    words.insert("-9223372036854775809");
    for (const char* number : {"0", "-0", "-1", "1.0", "0.1", "0.5", "1e999", "3.4028235e38", "1e39", "null"}) {
        words.insert(number);
    }
}

}  // namespace

int main() {
    std::set<std::string> words;
    std::set<const TypeDescriptor*> seen;
    for (const auto* type : declared_types()) collect(*type, words, seen);
    add_boundaries(words);
    for (const auto& word : words) {
        std::cout << '"';
        for (const char c : word) std::cout << (c == '"' || c == '\\' ? "\\" : "") << c;
        std::cout << "\"\n";
    }
}
