// Random protocol events as code builds them, generated from the descriptor tables: every variant, every
// presence class, values of every kind in range. Values are deliberately loose where the writer must make
// them canonical: f32 values with more than single precision, whole f64 values, non-negative integers
// stored as signed, absent optional values either left out or null, scope missing or contradicting.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "chat/protocol/wire.hpp"

namespace morva::testing {

class RandomEvents {
public:
    explicit RandomEvents(std::uint64_t seed) : random_(seed) {}

    chat::protocol::ChatProtocolEvent event(chat::protocol::ChatProtocolEvent::Scope scope,
                                            const chat::protocol::VariantDescriptor& variant);
    // A random variant of either scope, run events four times as often as conversation events.
    chat::protocol::ChatProtocolEvent event();
    // A random value of a record of the tables, such as a sync answer or request; events within it are run
    // events, in the read form that the writer takes.
    json::Json record(const chat::protocol::TypeDescriptor& type) { return named(type); }
    // The text of a random event as the writer writes it, spoilt so that the reader refuses it: an extra
    // member of the event or of a nested record, a value of the wrong kind, an unknown tag, another version, a
    // required member left out, or the text cut short.
    std::string refused_line();

    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    // Mostly short ASCII, sometimes non-ASCII, escapes or a long text, as streamed answers have.
    std::string text();

private:
    void fill_members(const std::vector<chat::protocol::MemberDescriptor>& members, json::Json& out);
    json::Json array_of(const chat::protocol::ValueKind& kind);
    json::Json element(const chat::protocol::ValueKind& kind);
    json::Json named(const chat::protocol::TypeDescriptor& type);
    json::Json unsigned_below(std::uint64_t bound);
    json::Json any_json();

    std::mt19937_64 random_;
};

}  // namespace morva::testing
