// Hashes keyed by a seed drawn once per process, so that no input can be made to collide: the hash of the tables
// that input fills (names, run ids, places), and the words that a capture's digests are made of. XXH3 is compiled
// in one source of its own (keyed_hash.cpp), out of the way of the inlining of the sources that call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morva::chat::protocol::keyed {

// 128 bits: where a hash alone stands for a text (an id), so that a match means the same text.
struct Wide {
    std::uint64_t low = 0, high = 0;
    bool operator==(const Wide&) const = default;
};
Wide wide(std::string_view text);

std::uint64_t of_text(std::string_view text);

// Two words into one, in order, under a seed of their own (`domain` apart from the key's): texts, pairs and
// members never share a hash but by chance.
std::uint64_t combine(std::uint64_t a, std::uint64_t b, std::uint64_t domain = 1);

// The hash of the tables that input fills, under the process's key, so that no input can be made to fall into
// one bucket.
struct TextHash {
    std::size_t operator()(std::string_view text) const { return std::size_t(of_text(text)); }
};

}  // namespace morva::chat::protocol::keyed
