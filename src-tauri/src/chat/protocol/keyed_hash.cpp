#include "chat/protocol/keyed_hash.hpp"

#include <chrono>
#include <exception>
#include <random>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace morva::chat::protocol::keyed {
namespace {

// A seed, and the secret that XXH3 derives from it for texts longer than the seed alone serves.
struct Key {
    std::uint64_t seed;
    unsigned char secret[XXH3_SECRET_DEFAULT_SIZE];
};

Key draw_key() {
    Key key{};
    try {
        std::random_device device;
        key.seed = std::uint64_t(device()) << 32 ^ device();
    } catch (const std::exception&) {  // no random source: the clock is the best there is
        key.seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    XXH3_generateSecret_fromSeed(key.secret, key.seed);
    return key;
}

const Key kKey = draw_key();

}  // namespace

Wide wide(std::string_view text) {
    const auto hash =
        XXH3_128bits_withSecretandSeed(text.data(), text.size(), kKey.secret, sizeof kKey.secret, kKey.seed);
    return {hash.low64, hash.high64};
}

std::uint64_t of_text(std::string_view text) {
    return XXH3_64bits_withSecretandSeed(text.data(), text.size(), kKey.secret, sizeof kKey.secret, kKey.seed);
}

std::uint64_t combine(std::uint64_t a, std::uint64_t b, std::uint64_t domain) {
    const std::uint64_t words[] = {a, b};
    return XXH3_64bits_withSeed(words, sizeof words, kKey.seed + domain);
}

}  // namespace morva::chat::protocol::keyed
