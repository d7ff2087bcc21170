// Writes a benchmark stream of chat protocol events, one a line: random values of every run and
// conversation variant generated from the descriptor tables and written by our writer, or, in the refused
// stream, mostly such events spoilt (extra members, wrong kinds, unknown tags, broken JSON); or a stream of
// sync answers that the reader accepts, each holding runs of such events and snapshots.
//
// usage: bench_corpus_writer valid|refused|sync-small|sync-large|coherent LINES [SEED] > stream.ndjson
//        bench_corpus_writer reshape [SEED] < stream.ndjson > reshaped.ndjson
//   valid: every event is accepted; refused: nine events in ten are refused; sync-small: answers of a few
//   kB (two runs of a few events and a snapshot); sync-large: answers of several MB (runs of thousands of
//   events); coherent: a capture that --coherence finds nothing in: runs of about 20 events (started,
//   numbered in order, ended), eight at a time interleaved, of several conversations whose events' revisions
//   go up, and now and then a sync answer that replays a run's last events.
//   reshape: the same lines as other producers write JSON (a front end's log, a test harness): each object's
//   members in a shuffled order, with a space after every `:` and `,`; a line that is not JSON is kept.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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

// A capture of interleaved runs, every event as the stream first carried it.
class CoherentCapture {
public:
    explicit CoherentCapture(std::uint64_t seed) : random_(seed) {}

    void write(std::uint64_t lines) {
        for (std::uint64_t line = 0; line < lines; ++line) {
            const auto choice = random_.pick(100);
            if (choice < 2 && !runs_.empty()) {
                std::cout << replay().dump() << '\n';
            } else if (choice < 6) {
                std::cout << conversation_event().dump() << '\n';
            } else {
                std::cout << next_event().dump() << '\n';
            }
        }
    }

private:
    static constexpr std::size_t kRunsAtOnce = 8;
    static constexpr std::size_t kConversations = 50;
    static constexpr std::size_t kKept = 4;  // the last events of a run, for a replay

    struct Run {
        std::string id, conversation;
        std::uint64_t base_revision = 0;
        std::uint64_t next = 1;
        std::vector<Json> last;  // read forms
    };

    // The next event of one of the runs under way, or the start of one when fewer are; now and then the end.
    Json next_event() {
        const bool starts = runs_.size() < kRunsAtOnce;
        if (starts) {
            const auto n = started_++;
            runs_.push_back({"run-" + std::to_string(n), "conversation-" + std::to_string(n % kConversations),
                             random_.pick(100)});
        }
        const auto at = starts ? runs_.size() - 1 : random_.pick(runs_.size());
        Run& run = runs_[at];
        const auto& variants = tables::ChatRunEvent.variants;
        const bool ends = run.next > 2 && random_.chance(0.05);
        // The variants between the first (the start) and the last three (the ends).
        const auto& variant = run.next == 1 ? variants.front()
                              : ends        ? variants[variants.size() - 1 - random_.pick(3)]
                                            : variants[1 + random_.pick(variants.size() - 4)];
        auto event = random_.event(ChatProtocolEvent::Scope::Run, variant);
        event.value["conversationId"] = run.conversation;
        event.value["runId"] = run.id;
        event.value["messageId"] = run.id + "-message";
        event.value["seq"] = run.next++;
        event.value["baseRevision"] = run.base_revision;
        run.last.push_back(event.value);
        if (run.last.size() > kKept) run.last.erase(run.last.begin());
        const Json written = write_chat_protocol_event(event);
        if (ends) runs_.erase(runs_.begin() + long(at));
        return written;
    }

    Json conversation_event() {
        const auto& variants = tables::ChatConversationEvent.variants;
        auto event = random_.event(ChatProtocolEvent::Scope::Conversation, variants[random_.pick(variants.size())]);
        const auto n = random_.pick(kConversations);
        event.value["conversationId"] = "conversation-" + std::to_string(n);
        event.value["revision"] = ++revisions_[n];
        return write_chat_protocol_event(event);
    }

    // The last events of a run under way, again.
    Json replay() {
        const Run& run = runs_[random_.pick(runs_.size())];
        const auto from = run.last.front()["seq"].get<std::uint64_t>();
        Json entry = morva::testing::events_entry(run.id, from, Json(run.last));
        return morva::testing::sync_answer(revisions_[0], Json::array(), Json::array({std::move(entry)}));
    }

    morva::testing::RandomEvents random_;
    std::vector<Run> runs_;
    std::uint64_t started_ = 0;
    std::uint64_t revisions_[kConversations] = {};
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

 // The value written with its objects' members shuffled, and a space after each `:` and `,`.
void write_reshaped(const Json& value, std::mt19937_64& random, std::string& out) {
    if (value.is_object()) {
        std::vector<Json::const_iterator> members;
        for (auto it = value.begin(); it != value.end(); ++it) members.push_back(it);
        std::shuffle(members.begin(), members.end(), random);
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out += ", ";
            out += Json(members[i].key()).dump();
            out += ": ";
            write_reshaped(members[i].value(), random, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ", ";
            write_reshaped(value[i], random, out);
        }
        out += ']';
    } else {
        out += value.dump();
    }
}

int reshape(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string line, out;
    while (std::getline(std::cin, line)) {
        const Json value = Json::parse(line, nullptr, false);
        out.clear();
        if (value.is_discarded()) {
            out = line;
        } else {
            write_reshaped(value, random, out);
        }
        std::cout << out << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "reshape") {
        std::ios::sync_with_stdio(false);
        return reshape(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    }
    const std::string_view kind = argc > 2 ? argv[1] : "";
    if (kind != "valid" && kind != "refused" && kind != "sync-small" && kind != "sync-large" && kind != "coherent") {
        std::cerr << "usage: bench_corpus_writer valid|refused|sync-small|sync-large|coherent LINES [SEED]\n"
                     "       bench_corpus_writer reshape [SEED] < stream.ndjson\n";
        return 2;
    }
    const double accepted_share = kind == "valid" ? 1.0 : 0.1;
    const auto lines = std::strtoull(argv[2], nullptr, 10);
    EventFactory factory(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    std::ios::sync_with_stdio(false);
    if (kind == "sync-small") return write_sync_answers(factory, lines, 3);
    if (kind == "sync-large") return write_sync_answers(factory, lines, 5000);
    if (kind == "coherent") {
        CoherentCapture(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1).write(lines);
        return 0;
    }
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
