// Writes a benchmark stream of chat protocol events, one a line: random values of every run and
// conversation variant generated from the descriptor tables and written by our writer, or, in the refused
// stream, mostly such events spoilt (extra members, wrong kinds, unknown tags, broken JSON).
//
// usage: bench_corpus_writer valid|refused LINES [SEED] > stream.ndjson
//   valid: every event is accepted; refused: nine events in ten are refused.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "corpus/random_events.hpp"

namespace {

using namespace morva::chat::protocol;
using morva::json::Json;

// Events from the tables (every variant, random values of every kind), written by our writer.
class EventFactory {
public:
    explicit EventFactory(std::uint64_t seed) : random_(seed) {}

    Json valid_event() { return write_chat_protocol_event(random_.event()); }

    // The text of an event that the reader refuses, spoilt in one of several ways.
    std::string refused_line() {
        Json event = valid_event();
        switch (pick(8)) {
            case 0: event["unexpected"] = random_.text(); break;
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

    bool chance(double probability) { return random_.chance(probability); }

private:
    std::size_t pick(std::size_t count) { return random_.pick(count); }

    // An object-valued member of the event: all but structuredContent are closed records. The event
    // itself when it has none.
    static Json& nested_record(Json& event) {
        for (auto& [key, value] : event.items()) {
            if (value.is_object() && key != "structuredContent") return value;
        }
        return event;
    }

    morva::testing::RandomEvents random_;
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
