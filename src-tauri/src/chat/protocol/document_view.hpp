// The JsonView over simdjson's DOM, read from its tape.
#pragma once

#include <simdjson.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "chat/protocol/json_view.hpp"
#include "json/number_kind.hpp"

namespace morva::chat::protocol {

// simdjson's DOM read from its tape directly: each step is a load and a test, where the DOM's own steps are
// calls. Members come in document order, and a key may repeat. A value is a word of the tape: its type in
// the top byte, then a string's place in the string buffer (its length, then its bytes) or the index after a
// container's end; a number's bits follow in the next word.
class TapeView {
public:
    // The root value of a parsed document.
    explicit TapeView(const simdjson::dom::document& document)
        : TapeView(document.tape.get(), document.string_buf.get(), 1) {}

    // The kind by the type's byte, looked up rather than switched on: the types of a document's values follow
    // no pattern that a jump's prediction could learn.
    JsonKind kind() const {
        static constexpr auto kKinds = [] {
            std::array<JsonKind, 256> kinds{};
            kinds.fill(JsonKind::Null);
            kinds[std::size_t('t')] = kinds[std::size_t('f')] = JsonKind::Bool;
            kinds[std::size_t('u')] = kinds[std::size_t('l')] = JsonKind::Unsigned;
            kinds[std::size_t('d')] = JsonKind::Float;
            kinds[std::size_t('"')] = JsonKind::String;
            kinds[std::size_t('[')] = JsonKind::Array;
            kinds[std::size_t('{')] = JsonKind::Object;
            return kinds;
        }();
        const char type = this->type();
        if (type == 'l' && !json::counts_as_unsigned(std::int64_t(next()))) return JsonKind::Negative;
        return kKinds[static_cast<unsigned char>(type)];
    }
    bool boolean() const { return type() == 't'; }
    std::uint64_t unsigned_number() const { return next(); }
    std::int64_t negative_number() const { return std::int64_t(next()); }
    double number() const {
        switch (type()) {
            case 'l': return double(std::int64_t(next()));
            case 'u': return double(next());
            default: return std::bit_cast<double>(next());
        }
    }
    std::string_view string() const {
        const std::uint8_t* at = strings_ + (word() & simdjson::internal::JSON_VALUE_MASK);
        std::uint32_t length = 0;
        std::memcpy(&length, at, sizeof length);
        return {reinterpret_cast<const char*>(at + sizeof length), length};
    }

    std::optional<TapeView> find(std::string_view key) const {
        std::optional<TapeView> found;
        members([&](std::string_view name, const TapeView& value) {
            if (name == key) found = value;
            return true;
        });
        return found;
    }

    template <class Visit>
    bool members(Visit&& visit) const {
        for (std::size_t at = index_ + 1, end = std::uint32_t(word()) - 1; at < end;) {
            const TapeView value(tape_, strings_, at + 1);
            if (!visit(TapeView(tape_, strings_, at).string(), value)) return false;
            at = value.after();
        }
        return true;
    }

    template <class Visit>
    bool elements(Visit&& visit) const {
        std::size_t index = 0;
        for (std::size_t at = index_ + 1, end = std::uint32_t(word()) - 1; at < end;) {
            const TapeView value(tape_, strings_, at);
            if (!visit(index++, value)) return false;
            at = value.after();
        }
        return true;
    }

    // Where the value stands on the tape: a place in the text is found from it (document_place.hpp).
    std::size_t tape_index() const { return index_; }

private:
    TapeView(const std::uint64_t* tape, const std::uint8_t* strings, std::size_t index)
        : tape_(tape), strings_(strings), index_(index) {}

    std::uint64_t word() const { return tape_[index_]; }
    char type() const { return char(word() >> 56); }
    std::uint64_t next() const { return tape_[index_ + 1]; }
    std::size_t after() const {
        switch (type()) {
            case '{':
            case '[': return std::uint32_t(word());
            case 'l':
            case 'u':
            case 'd': return index_ + 2;
            default: return index_ + 1;
        }
    }

    const std::uint64_t* tape_;
    const std::uint8_t* strings_;
    std::size_t index_;
};

static_assert(JsonView<TapeView>);

}  // namespace morva::chat::protocol
