// Writes a benchmark stream of chat protocol events, one a line: random values of every run and
// conversation variant generated from the descriptor tables and written by our writer, or, in the refused
// stream, mostly such events spoilt (extra members, wrong kinds, unknown tags, broken JSON).
//
// usage: bench_corpus_writer valid|refused LINES [SEED] > stream.ndjson
//   valid: every event is accepted; refused: nine events in ten are refused.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "chat/protocol/wire.hpp"

namespace {

using namespace morva::chat::protocol;
using morva::json::Json;

class EventFactory {
public:
    explicit EventFactory(std::uint64_t seed) : random_(seed) {}

    // An accepted event: a random variant of either scope, each optional member present or not.
    Json valid_event() {
        const bool run = chance(0.8);
        const auto& envelope = run ? tables::ChatRunEventEnvelope : tables::ChatConversationEventEnvelope;
        const auto& variants = envelope.merged->variants;
        const auto& variant = variants[pick(variants.size())];
        Json value = Json::object();
        fill_members(envelope.members, value);
        value["protocolVersion"] = CHAT_PROTOCOL_VERSION;
        value["scope"] = run ? "run" : "conversation";
        value["type"] = variant.tag;
        fill_members(variant.members, value);
        const auto scope = run ? ChatProtocolEvent::Scope::Run : ChatProtocolEvent::Scope::Conversation;
        return write_chat_protocol_event({scope, value});
    }

    // The text of an event that the reader refuses, spoilt in one of several ways.
    std::string refused_line() {
        Json event = valid_event();
        switch (pick(8)) {
            case 0: event["unexpected"] = text(); break;
            case 7: nested_record(event)["unexpected"] = true; break;
            case 1: event["seq"] = std::to_string(pick(1000)); break;
            case 2: event["conversationId"] = pick(1000); break;
            case 3: event["type"] = "no_such_event"; break;
            case 4: event["protocolVersion"] = 2; break;
            case 5: event.erase("conversationId"); break;
            default: {
                const std::string line = event.dump();
                return line.substr(0, 1 + pick(line.size() - 1));  // cut short: never a whole JSON text
            }
        }
        return event.dump();
    }

    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

private:
    // An object-valued member of the event: all but structuredContent are closed records. The event
    // itself when it has none.
    static Json& nested_record(Json& event) {
        for (auto& [key, value] : event.items()) {
            if (value.is_object() && key != "structuredContent") return value;
        }
        return event;
    }

    void fill_members(const std::vector<MemberDescriptor>& members, Json& out) {
        for (const auto& member : members) {
            if (member.presence != Presence::Required && chance(0.4)) continue;  // no value
            out[std::string(member.name)] = member.kind.array ? array_of(member.kind) : element(member.kind);
        }
    }

    Json array_of(const ValueKind& kind) {
        Json out = Json::array();
        for (std::size_t n = pick(4); n > 0; --n) out.push_back(element(kind));
        return out;
    }

    Json element(const ValueKind& kind) {
        switch (kind.scalar) {
            case Scalar::String: return text();
            case Scalar::Bool: return chance(0.5);
            case Scalar::U8: return pick(256);
            case Scalar::U32: return pick(std::size_t{1} << 32);
            case Scalar::U64: return std::uniform_int_distribution<std::uint64_t>()(random_);
            case Scalar::I64: return std::int64_t(pick(std::size_t{1} << 41)) - (std::int64_t{1} << 40);
            case Scalar::F32: return pick(257) / 256.0;  // exact in single precision
            case Scalar::F64: return pick(1000) + 0.125;
            case Scalar::JsonValue: return any_json();
            case Scalar::Named: return named(*kind.type);
        }
        return nullptr;
    }

    Json named(const TypeDescriptor& type) {
        Json out = Json::object();
        switch (type.form) {
            case Form::Enumeration: return type.values[pick(type.values.size())];
            case Form::Record: fill_members(type.members, out); break;
            case Form::TaggedUnion: {
                const auto& variant = type.variants[pick(type.variants.size())];
                out[std::string(type.tag_key)] = variant.tag;
                fill_members(variant.members, out);
                break;
            }
            default: break;
        }
        return out;
    }

    Json any_json() {
        return {{"id", text()}, {"count", pick(100)}, {"ratio", 0.5}, {"tags", {text(), nullptr, true}}};
    }

    // Mostly short ASCII, sometimes non-ASCII, escapes or a long text, as streamed answers have.
    std::string text() {
        static constexpr std::string_view pieces[] = {"tool ", "run ", "data ", "call ", "x",
                                                      "中文", "✓", "\n", "\"q\""};
        const std::size_t length = chance(0.01) ? 200 + pick(800) : pick(10);
        std::string out;
        for (std::size_t i = 0; i < length; ++i) out += pieces[pick(std::size(pieces))];
        return out;
    }

    std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 2 ? argv[1] : "";
    if (kind != "valid" && kind != "refused") {
        std::cerr << "usage: bench_corpus_writer valid|refused LINES [SEED]\n";
        return 2;
    }
    const double accepted_share = kind == "valid" ? 1.0 : 0.1;
    const auto lines = std::strtoull(argv[2], nullptr, 10);
    EventFactory factory(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    std::ios::sync_with_stdio(false);
    for (std::uint64_t i = 0; i < lines; ++i) {
        if (factory.chance(accepted_share)) {
            const Json event = factory.valid_event();
            if (const auto result = read_chat_protocol_event(event); !result.event) {
                std::cerr << "generated event refused: " << result.error << "\n" << event.dump() << "\n";
                return 1;
            }
            std::cout << event.dump() << '\n';
        } else {
            std::cout << factory.refused_line() << '\n';
        }
    }
    return 0;
}
