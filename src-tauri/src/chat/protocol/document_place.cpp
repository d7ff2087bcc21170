#include "chat/protocol/document_place.hpp"

#include <array>
#include <optional>
#include <string>

#include "chat/protocol/document_view.hpp"
#include "chat/protocol/path.hpp"

namespace morva::chat::protocol {
namespace {

// What a pointer leads to on the tape: the entry where its place starts (a member's name, or the value) and the
// value's entry.
struct Steps {
    std::size_t place;
    std::size_t value;
};

Steps follow(const TapeView& root, std::string_view pointer, bool to_first_repeat) {
    TapeView value = root;
    std::size_t place = root.tape_index();
    while (pointer.starts_with('/')) {
        const std::string token = walk::next_pointer_token(pointer);
        std::optional<TapeView> step;
        if (value.kind() == JsonKind::Object) {
            // The copy of a repeated name to take, from 1; 0 for the last.
            const std::size_t copy = !to_first_repeat ? 0 : pointer.starts_with('/') ? 1 : 2;
            std::size_t copies = 0;
            value.members([&](std::string_view name, const TapeView& member) {
                if (name != token) return true;
                step = member;
                return ++copies != copy;
            });
            if (step) place = step->tape_index() - 1;  // the name's entry, just before its value's
        } else if (const auto index = walk::pointer_index(token); index && value.kind() == JsonKind::Array) {
            value.elements([&](std::size_t at, const TapeView& element) {
                if (at == *index) step = element;
                return at < *index;
            });
            if (step) place = step->tape_index();
        }
        if (!step) return {value.tape_index(), value.tape_index()};
        value = *step;
    }
    return {place, value.tape_index()};
}

// The ranks among the structural characters of the tape's entries `first` <= `last`, counted from the root's
// value (entry 1): a number takes two entries, every other value one.
std::array<std::size_t, 2> structurals_of(const simdjson::dom::parser& parser, std::string_view text,
                                          std::size_t first, std::size_t last) {
    const auto& stage = *parser.implementation;
    const std::uint64_t* tape = parser.doc.tape.get();
    std::array<std::size_t, 2> ranks{};
    std::size_t entry = 1;
    for (std::size_t rank = 0; rank < stage.n_structural_indexes; ++rank) {
        const char c = text[stage.structural_indexes[rank]];
        if (c == ':' || c == ',') continue;
        if (entry == first) ranks[0] = rank;
        if (entry == last) {
            ranks[1] = rank;
            break;
        }
        const char type = char(tape[entry] >> 56);
        entry += type == 'l' || type == 'u' || type == 'd' ? 2 : 1;
    }
    return ranks;
}

}  // namespace

Span place_in_parse(const simdjson::dom::parser& parser, std::string_view text, const Refusal& refusal) {
    const TapeView root(parser.doc);
    const auto steps = follow(root, refusal.shown_pointer(), refusal.code == RefusalCode::RepeatedMember);
    const std::uint64_t value = parser.doc.tape[steps.value];
    const char type = char(value >> 56);
    const bool container = type == '{' || type == '[';
    // A container ends at its closing bracket's entry, the one before the index that its opening entry holds.
    const std::size_t last = container ? std::uint32_t(value) - 1 : steps.value;
    const auto ranks = structurals_of(parser, text, steps.place, last);
    const auto& offsets = parser.implementation->structural_indexes;
    std::size_t end = 0;
    if (container) {
        end = offsets[ranks[1]] + 1;
    } else {
        // A string, a number or a literal runs up to the next structural character, white space aside.
        end = ranks[1] + 1 < parser.implementation->n_structural_indexes ? offsets[ranks[1] + 1] : text.size();
        while (end > offsets[ranks[1]] && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                                           text[end - 1] == '\n')) {
            --end;
        }
    }
    return {offsets[ranks[0]], end};
}

}  // namespace morva::chat::protocol
