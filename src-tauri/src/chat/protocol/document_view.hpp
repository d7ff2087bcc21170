// The JsonView over simdjson's DOM.
#pragma once

#include <simdjson.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "chat/protocol/json_view.hpp"
#include "json/number_kind.hpp"

namespace morva::chat::protocol {

// simdjson's DOM: members come in document order, and a key may repeat.
class DocumentView {
public:
    explicit DocumentView(simdjson::dom::element value) : value_(value), kind_(kind_of(value)) {}

    JsonKind kind() const { return kind_; }
    // Some getters flattened: simdjson's are inline but not forced, and a call for each value costs more than
    // the getter.
    bool boolean() const { return value_.get_bool().value_unsafe(); }
    [[gnu::flatten]] std::uint64_t unsigned_number() const {
        if (value_.type() == simdjson::dom::element_type::UINT64) return value_.get_uint64().value_unsafe();
        return std::uint64_t(value_.get_int64().value_unsafe());
    }
    [[gnu::flatten]] std::int64_t negative_number() const { return value_.get_int64().value_unsafe(); }
    [[gnu::flatten]] double number() const {
        switch (value_.type()) {
            case simdjson::dom::element_type::INT64: return double(value_.get_int64().value_unsafe());
            case simdjson::dom::element_type::UINT64: return double(value_.get_uint64().value_unsafe());
            default: return value_.get_double().value_unsafe();
        }
    }
    [[gnu::flatten]] std::string_view string() const { return value_.get_string().value_unsafe(); }

    std::optional<DocumentView> find(std::string_view key) const {
        std::optional<DocumentView> found;
        for (const auto member : object()) {
            if (member.key == key) found = DocumentView(member.value);
        }
        return found;
    }

    template <class Visit>
    bool members(Visit&& visit) const {
        const simdjson::dom::object object = this->object();
        for (auto at = object.begin(), end = object.end(); at != end; step(at)) {
            if (!visit(at.key(), DocumentView(at.value()))) return false;
        }
        return true;
    }

    template <class Visit>
    bool elements(Visit&& visit) const {
        std::size_t index = 0;
        const simdjson::dom::array array = value_.get_array().value_unsafe();
        for (auto at = array.begin(), end = array.end(); at != end; step(at)) {
            if (!visit(index++, DocumentView(*at))) return false;
        }
        return true;
    }

private:
    simdjson::dom::object object() const { return value_.get_object().value_unsafe(); }

    // To the next member or element, with the parser's step over a value inlined: a call for each value of a
    // document costs more than the step.
    template <class Iterator>
    [[gnu::flatten]] static void step(Iterator& at) {
        ++at;
    }

    // The kind by the parser's type, looked up rather than switched on: the types of a document's values
    // follow no pattern that a jump's prediction could learn.
    [[gnu::flatten]] static JsonKind kind_of(simdjson::dom::element value) {
        using Type = simdjson::dom::element_type;
        static constexpr auto kKinds = [] {
            std::array<JsonKind, 128> kinds{};
            kinds.fill(JsonKind::Null);
            kinds[std::size_t(Type::BOOL)] = JsonKind::Bool;
            kinds[std::size_t(Type::INT64)] = JsonKind::Unsigned;
            kinds[std::size_t(Type::UINT64)] = JsonKind::Unsigned;
            kinds[std::size_t(Type::DOUBLE)] = JsonKind::Float;
            kinds[std::size_t(Type::STRING)] = JsonKind::String;
            kinds[std::size_t(Type::ARRAY)] = JsonKind::Array;
            kinds[std::size_t(Type::OBJECT)] = JsonKind::Object;
            return kinds;
        }();
        const auto type = value.type();
        if (type == Type::INT64 && !json::counts_as_unsigned(value.get_int64().value_unsafe())) {
            return JsonKind::Negative;
        }
        return kKinds[std::size_t(type) & (kKinds.size() - 1)];
    }

    simdjson::dom::element value_;
    // Read as the view is made: the walk asks each value that a table lists for its kind, most more than once.
    JsonKind kind_;
};

static_assert(JsonView<DocumentView>);

}  // namespace morva::chat::protocol

namespace morva::chat::protocol {

// The same DOM read from its tape directly, as a reader that visits every value once (a capture's digests) may:
// each step is a load and a test, where the DOM's steps are calls. A value is a word of the tape: its type in
// the top byte, then a string's place in the string buffer (its length, then its bytes) or the index after a
// container's end; a number's bits follow in the next word.
class TapeView {
public:
    // The root value of a parsed document.
    explicit TapeView(const simdjson::dom::document& document)
        : TapeView(document.tape.get(), document.string_buf.get(), 1) {}

    JsonKind kind() const {
        switch (type()) {
            case 't':
            case 'f': return JsonKind::Bool;
            case 'u': return JsonKind::Unsigned;
            case 'l': return json::counts_as_unsigned(std::int64_t(next())) ? JsonKind::Unsigned : JsonKind::Negative;
            case 'd': return JsonKind::Float;
            case '"': return JsonKind::String;
            case '[': return JsonKind::Array;
            case '{': return JsonKind::Object;
            default: return JsonKind::Null;
        }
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
