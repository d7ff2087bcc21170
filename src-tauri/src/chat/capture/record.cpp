#include "chat/capture/record.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "chat/protocol/keyed_hash.hpp"
#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol::capture {
namespace {

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// The UTF-8 text's characters: its bytes but those that continue one (10xxxxxx), counted eight at a time.
std::uint64_t characters_of(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::uint64_t continuing = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        continuing += std::uint64_t(std::popcount(word & ~(word << 1) & kHighBits));
    }
    for (; at < text.size(); ++at) continuing += continues_a_character(text[at]);
    return text.size() - continuing;
}

}  // namespace

// How many characters the text has is counted only when the excerpt holds part of it: a reason says so.
Excerpt Excerpt::of(std::string_view text) {
    Excerpt excerpt{};
    std::size_t size = std::min(text.size(), kBytes);
    while (size < text.size() && size > 0 && continues_a_character(text[size])) --size;
    std::memcpy(excerpt.text, text.data(), size);
    excerpt.size = std::uint8_t(size);
    excerpt.whole = size == text.size();
    if (!excerpt.whole) excerpt.characters = std::uint32_t(std::min<std::uint64_t>(characters_of(text), UINT32_MAX));
    return excerpt;
}

Id Id::of(std::string_view text) { return {keyed::of_text(text), Excerpt::of(text)}; }

std::string Place::pointer() const {
    if (in == In::Line) return walk::kRoot.pointer();
    // Each place links to the one that holds it: they live here, on the stack.
    const auto& wire = sync::sync_wire();
    const auto runs_at = walk::kRoot.member(wire.runs);
    const auto entry_at = runs_at.element(entry);
    if (in == In::Snapshot) return entry_at.member(wire.snapshot).pointer();
    const auto events_at = entry_at.member(wire.events);
    return events_at.element(event).pointer();
}

std::string Place::pointer(std::string_view member) const {
    std::string out = pointer();
    out += '/';
    walk::append_pointer_token(out, member);
    return out;
}

}  // namespace morva::chat::protocol::capture
