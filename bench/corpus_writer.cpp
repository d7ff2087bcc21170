// Writes a benchmark stream of chat protocol events, one a line: random values of every run and
// conversation variant generated from the descriptor tables and written by our writer, or, in the refused
// stream, mostly such events spoilt (extra members, wrong kinds, unknown tags, broken JSON); or a stream of
// sync answers that the reader accepts, each holding runs of such events and snapshots.
//
// usage: bench_corpus_writer valid|refused|sync-small|sync-large LINES [SEED] > stream.ndjson
//   valid: every event is accepted; refused: nine events in ten are refused; sync-small: answers of a few
//   kB (two runs of a few events and a snapshot); sync-large: answers of several MB (runs of thousands of
//   events).
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "chat/protocol/checker.hpp"
#include "corpus/event_corpus.hpp"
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
    std::string refused_line() { return random_.refused_line(); }

    bool chance(double probability) { return random_.chance(probability); }

    // An answer of `runs` runs: events 1 to `events` of each even one, a snapshot of each odd one.
    Json sync_answer(std::size_t runs, std::size_t events) {
        const std::uint64_t revision = pick(1000);
        Json entries = Json::array();
        for (std::size_t run = 0; run < runs; ++run) {
            const std::string id = "run-" + std::to_string(run);
            entries.push_back(run % 2 ? snapshot_entry(id) : events_entry(id, events));
        }
        return morva::testing::sync_answer(revision, Json::array({"run-gone"}), std::move(entries));
    }

private:
    std::size_t pick(std::size_t count) { return random_.pick(count); }

    Json events_entry(const std::string& id, std::size_t count) {
        Json events = Json::array();
        const auto& variants = tables::ChatRunEvent.variants;
        for (std::size_t i = 0; i < count; ++i) {
            events.push_back(random_.event(ChatProtocolEvent::Scope::Run, variants[pick(variants.size())]).value);
        }
        return morva::testing::events_entry(id, 1, std::move(events));
    }

    Json snapshot_entry(const std::string& id) {
        return morva::testing::snapshot_entry(id, "running", random_.record(tables::ChatRunSnapshot));
    }

    morva::testing::RandomEvents random_;
};

int write_sync_answers(EventFactory& factory, std::uint64_t lines, std::size_t events_per_run) {
    for (std::uint64_t i = 0; i < lines; ++i) {
        const Json answer = factory.sync_answer(3, events_per_run);
        if (const auto result = read_chat_sync_result(answer); !result.document) {
            std::cerr << "generated sync answer refused: " << result.refusal->message << " at "
                      << result.refusal->pointer << "\n";
            return 1;
        }
        std::cout << answer.dump() << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 2 ? argv[1] : "";
    if (kind != "valid" && kind != "refused" && kind != "sync-small" && kind != "sync-large") {
        std::cerr << "usage: bench_corpus_writer valid|refused|sync-small|sync-large LINES [SEED]\n";
        return 2;
    }
    const double accepted_share = kind == "valid" ? 1.0 : 0.1;
    const auto lines = std::strtoull(argv[2], nullptr, 10);
    EventFactory factory(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    std::ios::sync_with_stdio(false);
    if (kind == "sync-small") return write_sync_answers(factory, lines, 3);
    if (kind == "sync-large") return write_sync_answers(factory, lines, 5000);
    for (std::uint64_t i = 0; i < lines; ++i) {
        if (factory.chance(accepted_share)) {
            const Json event = factory.valid_event();
            if (const auto result = read_chat_protocol_event(event); !result.event) {
                std::cerr << "generated event refused: " << result.refusal->message << "\n" << event.dump() << "\n";
                return 1;
            }
            std::cout << event.dump() << '\n';
        } else {
            std::cout << factory.refused_line() << '\n';
        }
    }
    return 0;
}
