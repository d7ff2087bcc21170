// The rules that hold between the lines of a capture (chat_protocol_lint --coherence): the findings of small
// captures, word for word; seeded captures with every fault checked line by line against a plain statement of
// the rules written here apart from the lint; and the state's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chat/capture/coherence.hpp"
#include "chat/capture/sightings.hpp"
#include "chat/protocol/checker.hpp"
#include "json/json.hpp"
#include "lint/formats/formats.hpp"
#include "lint/line_check.hpp"
#include "lint/locate.hpp"
#include "platform/platform.hpp"
#include "support/lint_in_memory.hpp"
#include "support/system.hpp"
#include "support/texts.hpp"

// A namespace of its own: the tests are compiled in batches, where anonymous namespaces are one.
namespace capture_coherence_tests {

using morva::json::Json;
using namespace nlohmann::literals;
using morva::testing::lint;
using morva::testing::run_program;
using morva::testing::versioned;
using morva::chat::protocol::CHAT_PROTOCOL_VERSION;
namespace capture = morva::chat::protocol::capture;
using morva::chat::protocol::DocumentKind;
using morva::chat::protocol::KindToCheck;
namespace fs = std::filesystem;

// ---- Captures: runs of several conversations interleaved, sync answers that replay them, conversation events
// and refused lines; with `faults`, each fault of the rules now and then.

Json run_event(const Json& run, std::uint64_t seq, std::string_view type, Json members) {
    // The run's names fill the envelope; update then replaces any member that `members` also has,
    // which is how a caller changes an envelope member such as conversationId.
    Json event = {
        {"protocolVersion", CHAT_PROTOCOL_VERSION},        {"scope", "run"}, {"conversationId", run["conversation"]}, {"runId", run["id"]},
        {"messageId", run["message"]}, {"seq", seq},     {"baseRevision", run["base"]},           {"type", type}};
    event.update(members);
    return event;
}

// A run's event of the type, with members that tell it from others.
Json members_of(std::string_view type, std::uint64_t variety) {
    // The text "t<variety>" makes two events of one type differ: variety 7 gives delta "t7" and
    // conversationRevision 7 % 3 = 1. A type not listed gets an empty object, to which the caller
    // adds its own members.
    const auto text = "t" + std::to_string(variety);
    if (type == "run_started") return {{"recovery", nullptr}};
    if (type == "text_delta") return {{"delta", text}, {"segment", nullptr}};
    if (type == "status_note_updated") return {{"note", text}};
    if (type == "run_failed") return {{"error", text}, {"full", text}, {"conversationRevision", variety % 3}};
    if (type == "run_completed" || type == "run_cancelled")
        return {{"full", text}, {"conversationRevision", variety % 3}};
    return Json::object();  // whatever the caller adds
}

// Parallel to kStatusOfEnd: the end type at index i gives the snapshot status at index i.
const char* const kEnds[] = {"run_completed", "run_failed", "run_cancelled"};
const char* const kStatusOfEnd[] = {"completed", "failed", "cancelled"};

// The terminal state copies from the end event only its type and the members members_of lists for
// that type (probed with variety 0, only for the keys), so the envelope stays out of it. Without
// an end the status is "running" and the terminal state null. The identity is taken from the end
// event when there is one, so a changed end event changes the snapshot too.
Json snapshot_of(const Json& run, std::uint64_t last_seq, const Json& end) {
    std::string status = "running";
    Json terminal = nullptr;
    if (!end.is_null()) {
        terminal = Json::object();
        for (const auto& [key, value] : end.items()) {
            if (key == "type" || members_of(end["type"].get<std::string>(), 0).contains(key)) terminal[key] = value;
        }
        for (std::size_t i = 0; i < std::size(kEnds); ++i) {
            if (end["type"] == kEnds[i]) status = kStatusOfEnd[i];
        }
    }
    return {{"kind", "snapshot"},
            {"snapshot",
             {{"protocolVersion", CHAT_PROTOCOL_VERSION},
              {"conversationId", end.is_null() ? run["conversation"] : end["conversationId"]},
              {"runId", run["id"]},
              {"messageId", end.is_null() ? run["message"] : end["messageId"]},
              {"lastSeq", last_seq},
              {"baseRevision", end.is_null() ? run["base"] : end["baseRevision"]},
              {"recovery", nullptr},
              {"status", status},
              {"content", ""},
              {"reasoning", ""},
              {"segments", Json::array()},
              {"tools", Json::array()},
              {"contextUsage", nullptr},
              {"subagents", Json::array()},
              {"compaction", nullptr},
              {"todoState", nullptr},
              {"planState", nullptr},
              {"pendingInteractions", Json::array()},
              {"warnings", Json::array()},
              {"statusNote", nullptr},
              {"terminal", terminal}}}};
}

// A vector, not a Json: a Json braced from one object would be that object, under some compilers.
Json answer_of(const std::vector<Json>& entries) {
    // Conversation revision 0 and no missing runs: only the runs' entries vary between answers.
    return {{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"conversationRevision", 0}, {"missingRunIds", Json::array()},
            {"runs", Json(entries)}};
}

// fromSeq and throughSeq are the first and last events' seq, so callers pass at least one event,
// ordered by seq.
Json events_entry(const Json& run, const std::vector<Json>& events) {
    return {{"kind", "events"},
            {"runId", run["id"]},
            {"fromSeq", events.front()["seq"]},
            {"throughSeq", events.back()["seq"]},
            {"events", events}};
}

// Writes a capture from a seeded std::mt19937_64, so one seed always gives the same lines. write
// alternates ordinary steps with, when `faults` is set, a fault about one time in eight (12%), and
// records which lines it meant to be refused.
class CaptureWriter {
public:
    CaptureWriter(std::uint64_t seed, bool faults) : random_(seed), faults_(faults) {}

    // The capture's lines, and which of them are refused.
    std::vector<std::string> lines;
    // Indexes into `lines` of the lines written to be refused.
    std::set<std::size_t> refused;

    // A step or fault may write no line (an answer with no run, a fault whose case does not
    // apply), so the loop runs until enough lines exist; fault case 6 writes two, so the capture
    // may end one line past `count`.
    void write(std::size_t count) {
        while (lines.size() < count) {
            if (faults_ && chance(0.12)) {
                fault();
            } else {
                step();
            }
        }
    }

private:
    struct Run {
        Json names;  // id, conversation, message, base
        // The seq the next event gets; a skipped number is never sent.
        std::uint64_t next = 1;
        std::map<std::uint64_t, Json> sent;  // the events sent, by seq
        // The seq of the run's end event, once it has one.
        std::optional<std::uint64_t> end;
    };

    // pick(count) is uniform over 0 to count - 1, so count must be at least 1.
    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    void put(const Json& document) { lines.push_back(document.dump()); }

    void step() {
        // Out of pick(20): 0 and 1 (10%) start a run, as does having no active run; 2 to 13 (60%)
        // send the next event of an active run; 14 and 15 a conversation event; 16 to 18 a sync
        // answer; 19 a refused line. One start in five begins at seq 3, so seqs 1 and 2 are never
        // sent and fault 5 has room for an event before the start.
        const auto choice = pick(20);
        if (choice < 2 || active_.empty()) return start_run(chance(0.2) ? 3 : 1);
        if (choice < 14) return next_event(runs_[active_[pick(active_.size())]]);
        if (choice < 16) return conversation_event(0);
        if (choice < 19) return sync_answer(nullptr);
        // Recorded before the push, so the index is the refused line's own.
        refused.insert(lines.size());
        // Either a document cut short or a run-scoped document with an unexpected member.
        lines.push_back(chance(0.5) ? "{\"scope\":" : versioned(R"({"protocolVersion":$V,"scope":"run","unexpected":true})"));
    }

    // n is both the new run's index in runs_ and the number in its ids; its conversation (c0 to
    // c2) and base revision (0 to 2) are drawn, so several runs may share a conversation.
    void start_run(std::uint64_t first_seq) {
        const auto n = runs_.size();
        Run run{{{"id", "r" + std::to_string(n)},
                 {"conversation", "c" + std::to_string(pick(3))},
                 {"message", "m" + std::to_string(n)},
                 {"base", pick(3)}}};
        run.next = first_seq;
        runs_.push_back(std::move(run));
        active_.push_back(n);
        // runs_.back(), since the local run was moved into the vector.
        send(runs_.back(), "run_started");
    }

    // The run's next event, now and then leaving a sequence number out; the end, now and then.
    void next_event(Run& run) {
        // A skipped number leaves a gap that faults 3 and 7 later use.
        if (chance(0.1)) run.next += 1;
        const bool ends = chance(0.1);
        send(run, ends ? kEnds[pick(3)] : (chance(0.7) ? "text_delta" : "status_note_updated"));
        if (!ends) return;
        // The end event was just sent with the highest seq the run has used, so the last key of
        // `sent` is its seq.
        run.end = std::prev(run.sent.end())->first;
        // The index is recovered from the reference's place in runs_, so `run` must be an element
        // of runs_; removed from active_, the ended run gets no ordinary events after its end.
        std::erase(active_, std::size_t(&run - runs_.data()));
    }

    void send(Run& run, std::string_view type) {
        // Each event's members come from a variety in 0 to 999, so two events of one type rarely
        // have the same value.
        const auto seq = run.next++;
        run.sent[seq] = run_event(run.names, seq, type, members_of(type, pick(1000)));
        put(run.sent[seq]);
    }

    // The conversation's counter rises by one on each call; `change` lowers only the revision
    // written, clamped at 0. With a counter at 4, change -2 makes it 5 and writes 3, below the 4
    // written before; change -1 writes 4 again, which is no finding. A later ordinary event writes
    // 6.
    void conversation_event(std::int64_t change) {
        const auto id = "c" + std::to_string(pick(3));
        auto& revision = revisions_[id];
        revision += 1;
        put({{"protocolVersion", CHAT_PROTOCOL_VERSION},
             {"scope", "conversation"},
             {"conversationId", id},
             {"revision", std::uint64_t(std::max<std::int64_t>(0, std::int64_t(revision) + change))},
             {"type", "title_updated"},
             {"title", "title"}});
    }

    // An answer for up to two runs: a range of the events sent, or a snapshot. `spoil`, when given, changes
    // one event of the answer or its terminal state.
    void sync_answer(const std::function<void(Json&)>& spoil) {
        // All runs are candidates, ended or not, shuffled so that up to two distinct runs answer.
        // Sixty percent of the time a run answers with a contiguous slice of its sent events in
        // seq order: with 5 events, from = 2 and a second pick of 1 give indexes 2 and 3.
        // Otherwise it answers with a snapshot at its end or at its highest seq.
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < runs_.size(); ++i) candidates.push_back(i);
        std::shuffle(candidates.begin(), candidates.end(), random_);
        std::vector<Json> entries;
        for (std::size_t i = 0; i < std::min<std::size_t>(2, candidates.size()); ++i) {
            const Run& run = runs_[candidates[i]];
            if (chance(0.6)) {
                std::vector<Json> events;
                for (const auto& [seq, event] : run.sent) events.push_back(event);
                const auto from = pick(events.size());
                events = std::vector<Json>(events.begin() + long(from),
                                           events.begin() + long(from + 1 + pick(events.size() - from)));
                entries.push_back(events_entry(run.names, events));
            } else {
                const auto last = std::prev(run.sent.end())->first;
                entries.push_back(
                    snapshot_of(run.names, run.end.value_or(last), run.end ? run.sent.at(*run.end) : Json(nullptr)));
            }
        }
        // With no run yet nothing is written, and write tries again.
        if (entries.empty()) return;
        // Only the first entry is spoilt, so a second run in the answer stays true.
        if (spoil) spoil(entries[0]);
        put(answer_of(std::move(entries)));
    }

    // A sequence number that the run left out, below its highest, if any.
    std::optional<std::uint64_t> gap(const Run& run) {
        for (auto seq = run.sent.begin()->first; seq < run.next; ++seq) {
            if (!run.sent.contains(seq)) return seq;
        }
        return std::nullopt;
    }

    // Picks any run, ended or not, and a copy of one of its sent events, chosen at random, for the
    // faults that resend or change an event; pick(10) chooses the fault, 9 falling to the default.
    void fault() {
        if (runs_.empty()) return start_run(1);
        Run& run = runs_[pick(runs_.size())];
        const auto seqs = run.sent.size();
        auto sent = std::next(run.sent.begin(), long(pick(seqs)))->second;
        switch (pick(10)) {
            // A string id gets "x" appended and the base revision 1 added; the event takes a fresh
            // seq, so it is not also another event at a used number.
            case 0: {  // the run's identity changes
                const char* members[] = {"conversationId", "messageId", "baseRevision"};
                const auto member = members[pick(3)];
                sent[member] = sent[member].is_string() ? Json(sent[member].get<std::string>() + "x")
                                                        : Json(sent[member].get<std::uint64_t>() + 1);
                sent["seq"] = run.next++;
                return put(sent);
            }
            // Changes the first of delta, note or full that the event has and keeps its seq, so
            // the line reuses a seq with another value; a run_started has none of them, and then
            // nothing is written.
            case 1:  // another event at a sequence number
                for (const auto* member : {"delta", "note", "full"}) {
                    if (sent.contains(member)) {
                        sent[member] = "another";
                        return put(sent);
                    }
                }
                return;
            // The same value at the same seq, no higher than the run's highest live seq, so it is
            // a repeat.
            case 2: return put(sent);  // an event again
            // Stored in `sent`, so later answers replay it; on a live line it is below the run's
            // highest seq and so goes back.
            case 3:                    // an event left out comes late
                if (const auto seq = gap(run)) {
                    run.sent[*seq] = run_event(run.names, *seq, "text_delta", members_of("text_delta", *seq));
                    return put(run.sent[*seq]);
                }
                return;
            // One or two past the end's seq, and not stored, so answers never replay it.
            case 4:  // an event after the end
                if (run.end) {
                    return put(run_event(run.names, *run.end + 1 + pick(2), "text_delta", members_of("text_delta", 1)));
                }
                return;
            // Only for a run that started at 3; the answer's event at seq 1 is below the
            // run_started and is not stored.
            case 5:  // in an answer, an event before the start
                if (run.sent.begin()->first > 1) {
                    return put(answer_of({events_entry(
                        run.names, {run_event(run.names, 1, "text_delta", members_of("text_delta", 2))})}));
                }
                return;
            // start_run writes the new run's run_started at 1; that line is overwritten by a
            // text_delta at 1 and `sent` reset to match, then run_started goes out at 2, after the
            // run's first event. The run stays active and goes on normally.
            case 6: {  // a run started after its first event
                start_run(1);
                Run& late = runs_.back();
                late.sent.clear();
                lines.back() = run_event(late.names, 1, "text_delta", members_of("text_delta", 3)).dump();
                // Parsed back from the line, so `sent` holds exactly the value that was written.
                late.sent[1] = Json::parse(lines.back());
                late.next = 2;
                return send(late, "run_started");
            }
            // The end event sits at a number the run skipped, below its highest sent seq.
            case 7:  // in an answer, an end below an event
                if (const auto seq = gap(run)) {
                    const auto* end = kEnds[pick(3)];
                    return put(
                        answer_of({events_entry(run.names, {run_event(run.names, *seq, end, members_of(end, 4))})}));
                }
                return;
            // A change of -1 or -2: only -2 writes a revision below one written before.
            case 8: return conversation_event(-1 - std::int64_t(pick(2)));  // a revision that goes back
            // A snapshot with a terminal state gets another "full"; a snapshot without one is left
            // as is. An events entry gets one event changed at its own seq: another delta, or for
            // other events another type with the members of the run's events removed.
            default:                                                        // an answer that tells another story
                return sync_answer([&](Json& entry) {
                    if (entry["kind"] == "snapshot") {
                        if (!entry["snapshot"]["terminal"].is_null()) entry["snapshot"]["terminal"]["full"] = "changed";
                        return;
                    }
                    auto& event = entry["events"][pick(entry["events"].size())];
                    if (event.contains("delta")) {
                        event["delta"] = "changed";
                        return;
                    }
                    // Another kind of event, with no members of its own.
                    event["type"] = "session_consent_requested";
                    for (const auto* member : {"recovery", "note", "full", "error", "conversationRevision"}) {
                        event.erase(member);
                    }
                });
        }
    }

    std::mt19937_64 random_;
    bool faults_;
    std::vector<Run> runs_;
    // Indexes into runs_ of the runs that have not ended.
    std::vector<std::size_t> active_;
    // The counter of each conversation, c0 to c2.
    std::map<std::string, std::uint64_t> revisions_;
};

// ---- The rules stated plainly: every sighting is kept, and each new one is compared with all those before it.

struct Finding {
    std::string file;
    std::uint64_t line = 0;
    std::string message, pointer, reason;

    // Compares every member, so a report must match in file, line, message, pointer and reason.
    bool operator==(const Finding&) const = default;
};

// Lets gtest print a finding that differs.
std::ostream& operator<<(std::ostream& out, const Finding& finding) {
    return out << finding.file << ":" << finding.line << ": " << finding.message << " (at " << finding.pointer << ": "
               << finding.reason << ")";
}

// A value's kind as the canonical form tells numbers apart: unsigned, negative or floating-point.
Json::value_t kind_of(const Json& value) {
    if (value.is_number_integer() && value >= 0) return Json::value_t::number_unsigned;
    return value.type();
}

// Values equal as the canonical form compares them: numbers only of the same kind.
bool same_value(const Json& a, const Json& b) {
    if (kind_of(a) != kind_of(b)) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            if (!b.contains(key) || !same_value(value, b[key])) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

// True for the three end types only.
bool is_end(const Json& type) { return std::find(std::begin(kEnds), std::end(kEnds), type) != std::end(kEnds); }

// The coherence rules stated without a budget: every sighting of every run and every conversation
// revision is kept, and each new one is compared with all before it. The generated-capture test
// holds the lint's reports against these findings line by line, so lines must be fed in capture
// order, across files too.
class PlainRules {
public:
    // The finding of an accepted line, if any.
    std::optional<Finding> line(const std::string& file, std::uint64_t number, const Json& document) {
        file_ = file;
        number_ = number;
        std::optional<Finding> first;
        // Later findings of the line are dropped, but their sightings are already recorded.
        const auto keep = [&](std::optional<Finding> finding) {
            if (!first) first = std::move(finding);
        };
        if (document.contains("scope") && document["scope"] == "conversation") {
            keep(conversation(document));
        } else if (document.contains("scope")) {
            keep(sighting(document, "", true, "", document));
        } else if (document.contains("runs")) {
            for (std::size_t i = 0; i < document["runs"].size(); ++i) {
                const auto& entry = document["runs"][i];
                const auto at = "/runs/" + std::to_string(i);
                if (entry["kind"] == "events") {
                    for (std::size_t j = 0; j < entry["events"].size(); ++j) {
                        const auto& event = entry["events"][j];
                        keep(sighting(event, at + "/events/" + std::to_string(j), false, "", event));
                    }
                    continue;
                }
                // The snapshot's terminal state is the run's event at lastSeq.
                const auto& snapshot = entry["snapshot"];
                Json event = nullptr;
                if (!snapshot["terminal"].is_null()) {
                    event = {{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"scope", "run"}, {"seq", snapshot["lastSeq"]}};
                    for (const auto* member : {"conversationId", "runId", "messageId", "baseRevision"}) {
                        event[member] = snapshot[member];
                    }
                    event.update(snapshot["terminal"]);
                }
                // A snapshot without a terminal state passes a null event: only its identity is
                // compared.
                keep(sighting(snapshot, at + "/snapshot", false, at + "/snapshot/terminal", event));
            }
        }
        return first;
    }

private:
    // One sighting of a run: `live` is true for a line of its own and false within a sync answer.
    struct Seen {
        std::string file;
        std::uint64_t line;
        Json identity;  // the object that holds runId and the identity
        Json event;     // null for a snapshot without terminal state
        bool live;
    };

    std::string name(const std::string& file, std::uint64_t line) const {
        return (file == file_ ? "line " : file + ":") + std::to_string(line);
    }
    std::string name(const Seen& seen) const { return name(seen.file, seen.line); }
    Finding finding(std::string message, std::string pointer, std::string reason) const {
        return {file_, number_, std::move(message), std::move(pointer), std::move(reason)};
    }

    // `holder` holds the identity; `place` is where its members are; `terminal`, when not empty, is where every
    // finding but the identity's is placed.
    std::optional<Finding> sighting(const Json& holder, const std::string& place, bool live,
                                    const std::string& terminal, const Json& event) {
        // The earlier sightings are listed before the new one is added, so it is never compared
        // with itself; the pointers stay valid because a deque keeps its elements in place when
        // pushed at the end.
        auto& seen_of_run = seen_[holder["runId"].get<std::string>()];
        std::vector<const Seen*> before, events;
        for (const auto& seen : seen_of_run) {
            before.push_back(&seen);
            if (!seen.event.is_null()) events.push_back(&seen);
        }
        seen_of_run.push_back({file_, number_, holder, event, live});
        // The identity is compared with the run's first sighting only, member by member in this
        // order, so a changed conversation is reported before a changed message.
        if (!before.empty()) {
            for (const auto* member : {"conversationId", "messageId", "baseRevision"}) {
                if (before[0]->identity[member] != holder[member]) {
                    return finding("run identity changed", place + "/" + member,
                                   name(*before[0]) + " has " + before[0]->identity[member].dump());
                }
            }
        }
        // Without an event there is nothing to compare but the identity.
        if (event.is_null()) return std::nullopt;
        // A snapshot's findings, other than its identity's, all point at its terminal state, since
        // the rebuilt event has no place of its own.
        const auto at = [&](std::string member) { return terminal.empty() ? place + "/" + member : terminal; };
        const auto seq = event["seq"].get<std::uint64_t>();
        const auto seq_of = [](const Seen* seen) { return seen->event["seq"].get<std::uint64_t>(); };
        const auto first_where = [&](auto condition) -> const Seen* {
            for (const auto* seen : events) {
                if (condition(seen)) return seen;
            }
            return nullptr;
        };
        // Against the first earlier sighting at this seq: the same seq with another value is
        // reported before any order rule.
        if (const auto* same = first_where([&](const Seen* s) { return seq_of(s) == seq; });
            same && !same_value(same->event, event)) {
            return finding("another event has this sequence number", at("seq"), name(*same) + " has another event");
        }
        if (const auto* highest = live ? highest_of(events, true) : nullptr; highest && seq <= seq_of(highest)) {
            if (const auto* again = first_where([&](const Seen* s) { return s->live && seq_of(s) == seq; })) {
                return finding("event repeated", at("seq"), name(*again) + " has it");
            }
            return finding("sequence number goes back", at("seq"),
                           name(*highest) + " has " + std::to_string(seq_of(highest)));
        }
        // Both against all earlier events, live or not; the start is the first run_started seen.
        const auto* start = first_where([](const Seen* s) { return s->event["type"] == "run_started"; });
        const auto* lowest = lowest_of(events);
        if (start && seq < seq_of(start)) {
            return finding("event before the run started", at("seq"),
                           name(*start) + " starts it at seq " + std::to_string(seq_of(start)));
        }
        if (event["type"] == "run_started" && lowest && seq > seq_of(lowest)) {
            return finding("run started after its first event", at("type"),
                           name(*lowest) + " has seq " + std::to_string(seq_of(lowest)));
        }
        // The end is the first end event seen; an event at the end's own seq was decided above as
        // same or another.
        const auto* end = first_where([](const Seen* s) { return is_end(s->event["type"]); });
        // Over all events, live or not, so an answer's end below a live event counts.
        const auto* highest = highest_of(events, false);
        if (end && seq > seq_of(end)) {
            return finding("event after the run ended", at("seq"),
                           name(*end) + " ends it at seq " + std::to_string(seq_of(end)));
        }
        if (is_end(event["type"]) && highest && seq < seq_of(highest)) {
            return finding("run ended before one of its events", at("type"),
                           name(*highest) + " has seq " + std::to_string(seq_of(highest)));
        }
        return std::nullopt;
    }

    // The first sighting with the highest (or lowest) seq, among the live ones only when `live`.
    static const Seen* highest_of(const std::vector<const Seen*>& events, bool live) {
        const Seen* found = nullptr;
        for (const auto* seen : events) {
            if (live && !seen->live) continue;
            if (!found || seen->event["seq"].get<std::uint64_t>() > found->event["seq"].get<std::uint64_t>())
                found = seen;
        }
        return found;
    }
    static const Seen* lowest_of(const std::vector<const Seen*>& events) {
        const Seen* found = nullptr;
        for (const auto* seen : events) {
            if (!found || seen->event["seq"].get<std::uint64_t>() < found->event["seq"].get<std::uint64_t>())
                found = seen;
        }
        return found;
    }

    // Against the highest revision any earlier event of that conversation had; an equal revision
    // passes. The event is recorded even when it goes back, so the next compares with the highest
    // still.
    std::optional<Finding> conversation(const Json& event) {
        const Revision* highest = nullptr;
        for (const auto& revision : revisions_) {
            if (revision.conversation == event["conversationId"] &&
                (!highest || revision.revision > highest->revision)) {
                highest = &revision;
            }
        }
        const auto revision = event["revision"].get<std::uint64_t>();
        std::optional<Finding> found;
        if (highest && revision < highest->revision) {
            found = finding("conversation revision goes back", "/revision",
                            name(highest->file, highest->line) + " has " + std::to_string(highest->revision));
        }
        revisions_.push_back({event["conversationId"], revision, file_, number_});
        return found;
    }

    struct Revision {
        std::string conversation;
        std::uint64_t revision;
        std::string file;
        std::uint64_t line;
    };

    std::string file_;
    std::uint64_t number_ = 0;
    // Sightings are kept for the whole capture, with no budget.
    std::map<std::string, std::deque<Seen>> seen_;  // by run; a deque: what points into it stays valid as it grows
    std::vector<Revision> revisions_;
};

// ---- Small captures, word for word

// A line of a small capture: a run event of run r1 (conversation c1, message m1, base revision 0) at `seq`, with
// the members given replacing the envelope's or the event's.
std::string r1(std::uint64_t seq, std::string_view type, Json changed = Json::object()) {
    const Json run = {{"id", "r1"}, {"conversation", "c1"}, {"message", "m1"}, {"base", 0}};
    Json event = run_event(run, seq, type, members_of(type, 0));
    event.update(changed);
    return event.dump();
}

std::string title(std::uint64_t revision) {
    return Json{{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"scope", "conversation"}, {"conversationId", "c1"},
                {"revision", revision}, {"type", "title_updated"}, {"title", "t"}}
        .dump();
}

// The run's id is taken from the first event, so at least one is needed; the entry's names object
// holds only the id, which is all events_entry reads.
std::string answer(const std::vector<std::string>& events) {
    std::vector<Json> parsed;
    for (const auto& event : events) parsed.push_back(Json::parse(event));
    return answer_of({events_entry({{"id", parsed[0]["runId"]}}, parsed)}).dump();
}

// An empty `end` gives a running snapshot without a terminal state.
std::string snapshot(std::uint64_t last_seq, const std::string& end) {
    const Json run = {{"id", "r1"}, {"conversation", "c1"}, {"message", "m1"}, {"base", 0}};
    return answer_of({snapshot_of(run, last_seq, end.empty() ? Json(nullptr) : Json::parse(end))}).dump();
}

// Each line ends in '\n', the last one too.
std::string stream_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Three texts of 48 bytes that a digest of our own once gave one value (its state folded to zero when a word of
// the text matched it).
const std::string kConfused[] = {"okp0tj11nhlzij7000000000g*5N4E1ixxxxxxxxxxxxxxxx",
                                 "okp0tj11nhlzij7000000001g*5N4E1ixxxxxxxxxxxxxxxx",
                                 "okp0tj11nhlzij7000000002g*5N4E1ixxxxxxxxxxxxxxxx"};

// "-:<line>:<column>: ", the place of a text report of a finding at the pointer on that line of the stream: the
// column where the lint locates the pointer's place.
std::string text_place(const std::string& stream, std::size_t number, const std::string& pointer) {
    // Reads lines until line `number`, counted from 1, and asks the lint's own locator for the
    // pointer's column, so the expected reports hold no column written by hand. A pointer the line
    // lacks fails the test and gives column 0.
    std::istringstream lines(stream);
    std::string line;
    for (std::size_t i = 0; i < number; ++i) std::getline(lines, line);
    const auto location = morva::lint::locate(line, {"a finding", pointer});
    EXPECT_TRUE(location) << pointer << " in " << line;
    return "-:" + std::to_string(number) + ":" + std::to_string(location ? location->column : 0) + ": ";
}

TEST(CaptureCoherence, TheStoryOfOneRun) {
    const auto delta = [](std::uint64_t seq, std::string_view text, Json more = Json::object()) {
        more["delta"] = text;
        return r1(seq, "text_delta", more);
    };
    const auto events = stream_of({
        r1(1, "run_started"),
        delta(2, "Hel"),
        delta(3, "lo"),
        delta(3, "LO!"),
        delta(2, "Hel"),
        r1(4, "run_completed"),
        delta(5, " again"),
        delta(6, "!", {{"messageId", "m2"}}),
        answer({r1(1, "run_started"), delta(2, "Hel"), delta(3, "lo?"), r1(4, "run_completed")}),
    });
    const auto without = lint({"--kind", "any"}, events);
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.out, "8 events, 1 sync result, 0 sync requests, 0 refused\n");

    const auto with = lint({"--kind", "any", "--coherence"}, events);
    EXPECT_EQ(with.status, 1);
    EXPECT_EQ(with.out,
              text_place(events, 4, "/seq") + "another event has this sequence number (at /seq: line 3 has another "
                                               "event)\n" +
                  text_place(events, 5, "/seq") + "event repeated (at /seq: line 2 has it)\n" +
                  text_place(events, 7, "/seq") + "event after the run ended (at /seq: line 6 ends it at seq 4)\n" +
                  text_place(events, 8, "/messageId") + "run identity changed (at /messageId: line 1 has \"m1\")\n" +
                  text_place(events, 9, "/runs/0/events/2/seq") +
                  "another event has this sequence number (at /runs/0/events/2/seq: line 3 has another event)\n"
                  "8 events, 1 sync result, 0 sync requests, 0 refused, 5 incoherent\n");
    // Statistics count per rule and pointer, with an array index in a pointer shown as "*", so the
    // reuse in the answer is counted apart from the reuse on a line.
    EXPECT_EQ(lint({"--kind", "any", "--coherence", "--quiet", "--statistics", "--format", "json"}, events).out,
              R"({"events":8,"incoherent":5,"refused":0,"syncRequests":0,"syncResults":1})"
              "\n"
              R"({"count":1,"message":"event after the run ended","pointer":"/seq","rule":"event-after-run-ended"})"
              "\n"
              R"({"count":1,"message":"event repeated","pointer":"/seq","rule":"event-repeated"})"
              "\n"
              R"({"count":1,"message":"run identity changed","pointer":"/messageId","rule":"run-identity-changed"})"
              "\n"
              R"({"count":1,"message":"another event has this sequence number","pointer":"/runs/*/events/*/seq",)"
              R"("rule":"sequence-number-reused"})"
              "\n"
              R"({"count":1,"message":"another event has this sequence number","pointer":"/seq",)"
              R"("rule":"sequence-number-reused"})"
              "\n");
}

TEST(CaptureCoherence, EachRuleAndItsReason) {
    // A user_prompt_requested event whose structuredContent can be any JSON value, for comparing
    // values.
    const auto prompt = [](std::uint64_t seq, Json content) {
        return r1(seq, "user_prompt_requested",
                  {{"toolCallId", "t"},
                   {"name", "ask"},
                   {"source", "builtin"},
                   {"prompt", {{"title", nullptr}, {"questions", Json::array()}}},
                   {"structuredContent", content}});
    };
    // The content of a prompt at 2, written as given (a name may repeat).
    const auto written = [&](std::string content) {
        // The text replaces the 13 bytes of "placeholder" in quotes, so key order and repeated
        // names reach the line as written, untouched by the JSON library.
        auto line = prompt(2, "placeholder");
        return line.replace(line.find(R"("placeholder")"), 13, content);
    };
    const auto unordered = written(R"({"b":[1,2],"a":1})");
    // A todo list at 2 whose one item blocks and is blocked by the ids given: the same strings, in other arrays.
    const auto todo = [](Json blocks, Json blocked_by) {
        const Json item = {{"id", "i"},         {"content", "x"},   {"description", nullptr}, {"status", "pending"},
                           {"blocks", blocks}, {"blockedBy", blocked_by}, {"owner", nullptr}};
        return r1(2, "todo_updated", {{"todoState", {{"items", Json::array({item})}, {"updatedAt", 1}}}});
    };
    // Replaces everything from "items": to the closing "}]" with the same item written by hand,
    // its members reordered and spaced.
    const auto todo_respelt = [&] {  // the same value, its members in another order and spaced
        auto line = todo(Json::array({"a", "b"}), Json::array());
        const auto items = line.find(R"("items":)");
        return line.replace(items, line.find(R"(}],)", items) + 2 - items,
                            R"("items": [{"status": "pending", "owner": null, "id": "i", "description": null, )"
                            R"("content": "x", "blocks": ["a", "b"], "blockedBy": []}])");
    }();
    // Beyond the members that an object's digest looks through for a name again.
    std::string many, many_again;
    // Twenty members k0 to k19. many_again puts k3:0 before them and k19:0 then k19:19 after them;
    // with the last value of each name counting, that is the same object as many.
    for (int i = 0; i < 20; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    many_again = "{\"k3\":0," + many + ",\"k19\":0,\"k19\":19}";
    many = "{" + many + "}";
    // Only the report of a case's last line is checked; reports of earlier lines are not.
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string report;  // of the last line, without "-:<line>:<column>: "; empty: none
    };
    const Case cases[] = {
        {"conversation changed",
         {r1(1, "run_started"), r1(2, "text_delta", {{"conversationId", "c2"}})},
         "run identity changed (at /conversationId: line 1 has \"c1\")"},
        {"base revision changed, in a snapshot",
         {r1(1, "run_started"),
          snapshot(1, "").replace(snapshot(1, "").find("\"baseRevision\":0"), 16, "\"baseRevision\":3")},
         "run identity changed (at /runs/0/snapshot/baseRevision: line 1 has 0)"},
        {"the first finding of a line only",
         {r1(1, "run_started"), r1(1, "run_started", {{"messageId", "m2"}, {"recovery", nullptr}})},
         "run identity changed (at /messageId: line 1 has \"m1\")"},
        {"a number left out comes late",
         {r1(1, "run_started"), r1(3, "text_delta"), r1(2, "text_delta")},
         "sequence number goes back (at /seq: line 2 has 3)"},
        {"a sync answer is not live", {r1(1, "run_started"), r1(3, "text_delta"), answer({r1(2, "text_delta")})}, ""},
        {"an event before the start",
         {r1(2, "run_started"), answer({r1(1, "text_delta")})},
         "event before the run started (at /runs/0/events/0/seq: line 1 starts it at seq 2)"},
        {"the start after an event",
         {r1(1, "text_delta"), r1(2, "run_started")},
         "run started after its first event (at /type: line 1 has seq 1)"},
        {"the end before an event",
         {r1(1, "run_started"), r1(3, "text_delta"), answer({r1(2, "run_cancelled")})},
         "run ended before one of its events (at /runs/0/events/0/type: line 2 has seq 3)"},
        {"an end told by a snapshot",
         {r1(1, "run_started"), snapshot(2, r1(2, "run_failed")), r1(3, "text_delta")},
         "event after the run ended (at /seq: line 2 ends it at seq 2)"},
        {"a snapshot's terminal state is the event at its last number",
         {r1(1, "run_started"), r1(2, "run_completed"), snapshot(2, r1(2, "run_failed"))},
         "another event has this sequence number (at /runs/0/snapshot/terminal: line 2 has another event)"},
        {"the same terminal state",
         {r1(1, "run_started"), r1(2, "run_completed"), snapshot(2, r1(2, "run_completed"))},
         ""},
        {"numbers compare by kind",
         {r1(1, "run_started"), prompt(2, 1), prompt(2, 1.0)},
         "another event has this sequence number (at /seq: line 2 has another event)"},
        {"objects compare unordered",
         {r1(1, "run_started"), prompt(2, R"({"a":1,"b":[1,2]})"_json), unordered},
         "event repeated (at /seq: line 2 has it)"},
        {"an array's parts stay in their array",
         {r1(1, "run_started"), todo(Json::array({"a", "b"}), Json::array()), todo(Json::array({"a"}), Json::array({"b"}))},
         "another event has this sequence number (at /seq: line 2 has another event)"},
        {"members compare in any order",
         {r1(1, "run_started"), todo(Json::array({"a", "b"}), Json::array()), todo_respelt},
         "event repeated (at /seq: line 2 has it)"},
        {"a repeated name's last value counts",
         {r1(1, "run_started"), written(R"({"a":1})"), written(R"({"a":2,"a":1})")},
         "event repeated (at /seq: line 2 has it)"},
        {"a repeated name's earlier value does not",
         {r1(1, "run_started"), written(R"({"a":1})"), written(R"({"a":1,"a":2})")},
         "another event has this sequence number (at /seq: line 2 has another event)"},
        {"a large object's repeated names", {r1(1, "run_started"), written(many), written(many_again)},
         "event repeated (at /seq: line 2 has it)"},
        {"a revision goes back",
         {title(3), title(5), title(4)},
         "conversation revision goes back (at /revision: line 2 has 5)"},
        {"a revision again", {title(3), title(3)}, ""},
        // Texts of 48 bytes that an earlier digest of our own took for one; and ids that it put in one bucket.
        {"texts that a weak digest confuses",
         {r1(1, "run_started"), r1(2, "text_delta", {{"delta", kConfused[0]}}),
          r1(2, "text_delta", {{"delta", kConfused[1]}})},
         "another event has this sequence number (at /seq: line 2 has another event)"},
        {"ids that a weak digest confuses",
         {r1(1, "run_started", {{"runId", kConfused[0]}}), r1(1, "run_started", {{"runId", kConfused[1]}, {"messageId", "m2"}}),
          r1(1, "run_started", {{"runId", kConfused[2]}, {"messageId", "m3"}})},
         ""},
        {"a long value, quoted in part",
         {r1(1, "run_started", {{"messageId", std::string(100000, 'M')}}), r1(2, "text_delta")},
         "run identity changed (at /messageId: line 1 has \"MMMMMMMMMMMMMM\u2026\" (100,000 characters))"},
        {"a long value cut between its characters",
         {r1(1, "run_started", {{"conversationId", "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587"}}), r1(2, "text_delta")},
         "run identity changed (at /conversationId: line 1 has \"\u4e2d\u6587\u4e2d\u6587\u2026\" (6 characters))"},
        {"a value that fits is quoted whole",
         {r1(1, "run_started", {{"messageId", "m-0123456789ab"}}), r1(2, "text_delta")},
         "run identity changed (at /messageId: line 1 has \"m-0123456789ab\")"},
        {"a refused line takes no part",
         {r1(1, "run_started"), r1(2, "run_started", {{"x", 1}}), r1(2, "text_delta")},
         ""},
    };
    // The expected report is the place of the pointer named in the report, between "(at " and the
    // next ':', then the report itself; a case with no report expects the last line to have none.
    for (const auto& c : cases) {
        const auto stream = stream_of(c.lines);
        const auto run = lint({"--kind", "any", "--coherence"}, stream);
        // The last line's report, whole: its place at the pointer that it names, then the finding.
        std::string expected;
        if (!c.report.empty()) {
            const auto pointer_at = c.report.find("(at ") + 4;
            const auto pointer = c.report.substr(pointer_at, c.report.find(':', pointer_at) - pointer_at);
            expected = text_place(stream, c.lines.size(), pointer) + c.report;
        }
        // Finds the report of the last line by its "-:<line>:" prefix; no such report compares as
        // "".
        const auto at = run.out.find("-:" + std::to_string(c.lines.size()) + ":");
        EXPECT_EQ(at == std::string::npos ? "" : run.out.substr(at, run.out.find('\n', at) - at), expected)
            << c.name << "\n"
            << run.out;
    }
}

// An earlier id quoted in a reason is escaped once, by the format that prints it: in text as safe text (a
// control character and a bidi control as \uXXXX, a backslash doubled), in JSON as JSON, in SARIF as safe text
// in JSON, in HTML as safe text in HTML.
TEST(CaptureCoherence, ReasonsQuoteIdsEscapedOnceInEveryFormat) {
    const Json ids = {{"messageId", "\x1b[31m\u202e"}, {"conversationId", "a\\b\"c"}};
    const auto stream = stream_of({r1(1, "run_started", ids), r1(2, "text_delta", {{"conversationId", "c"}}),
                                   r1(3, "text_delta", {{"conversationId", ids["conversationId"]}})});
    // Keyed by every format the lint has: quoted.at throws for a format not listed, failing the
    // test.
    const std::map<std::string, std::vector<std::string>> quoted = {
        {"text", {R"(has "a\\b"c")", R"(has "\u001b[31m\u202e")"}},
        {"github", {R"(has "a\\b"c")", R"(has "\u001b[31m\u202e")"}},
        {"json", {R"(has \"a\\b\"c\")", R"(has \"\u001b[31m\u202e\")"}},
        {"sarif", {R"(has \"a\\\\b\"c\")", R"(has \"\\u001b[31m\\u202e\")"}},
        {"html", {R"(has &quot;a\\b&quot;c&quot;)", R"(has &quot;\u001b[31m\u202e&quot;)"}},
    };
    for (const auto& format : morva::lint::formats()) {
        const auto run = lint({"--kind", "any", "--coherence", "--format", std::string(format.name)}, stream);
        for (const auto& id : quoted.at(std::string(format.name))) {
            EXPECT_NE(run.out.find(id), std::string::npos) << format.name << ": " << id << "\n" << run.out;
        }
    }
}

// Calls the coherence state directly: one record with one run sighting, changed between lines,
// each input begun by its name.
TEST(CaptureCoherence, ReasonsNameAnotherInputByItsName) {
    capture::CaptureCoherence rules;
    capture::LineRecord record;
    auto& seen = record.add_run({});
    seen = {.run_id = "r1", .conversation = capture::Id::of("c1"), .message = capture::Id::of("m1"), .seq = 1, .type = "a"};
    rules.begin_input("first.ndjson");
    EXPECT_FALSE(rules.line(7, record));
    rules.begin_input("second.ndjson");
    seen.message = capture::Id::of("m2");
    const auto finding = rules.line(1, record);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->reason, "first.ndjson:7 has \"m1\"");

    // Two inputs of one name are told apart by their places on the command line.
    capture::CaptureCoherence twice;
    seen.message = capture::Id::of("m1");
    twice.begin_input("x.ndjson");
    EXPECT_FALSE(twice.line(1, record));
    twice.begin_input("x.ndjson");
    // The same seq and value again gives "has it", and the earlier input is named with its place
    // among the inputs, since its file name alone would be ambiguous.
    EXPECT_EQ(twice.line(1, record)->reason, "x.ndjson:1 (input 1) has it");
}

// A capture of many runs, each of many events, interleaved: within a small budget the oldest are forgotten, the
// state stays within it, and nothing is found where nothing is wrong; what is recent is still compared.
TEST(CaptureCoherence, TheStateStaysWithinItsBudget) {
    // A budget of 1 MiB for 200,000 sightings whose run ids are padded by 20 bytes each.
    constexpr std::size_t kBudget = std::size_t{1} << 20;
    capture::CaptureCoherence rules(kBudget);
    capture::LineRecord record;
    auto& seen = record.add_run({});
    std::uint64_t line = 0;
    std::size_t most = 0;
    for (std::uint64_t run = 0; run < 20000; ++run) {
        for (std::uint64_t seq = 1; seq <= 10; ++seq) {
            // For seq 4 and 8 the event belongs to the run before, at 104 and 108, above its own 1
            // to 10, so no run ever goes back. Run k thus sends 1, 2, 3, 5, 6, 7, 9 and 10 for
            // itself, and 104 and 108 reach it during run k + 1.
            const auto interleaved = run - (seq % 4 == 0 && run > 0 ? 1 : 0);  // some events of the run before
            seen = {.run_id = "run-" + std::to_string(interleaved) + std::string(20, 'x'),
                    .conversation = capture::Id::of("c"),
                    .message = capture::Id::of("m" + std::to_string(interleaved)),
                    .seq = seq + 100 * (interleaved != run),
                    .type = seq == 1 ? "run_started" : "text_delta",
                    .digest = seq};
            // The digest is the seq, so every event is unlike the others and nothing is found.
            ASSERT_FALSE(rules.line(++line, record)) << line;
            most = std::max(most, rules.bytes());
        }
    }
    EXPECT_LE(most, kBudget);
    EXPECT_GT(rules.forgotten(), 100000u);
    // `seen` still holds the last sighting, run 19999 at seq 10; another digest at that seq must
    // still be caught, so the most recent run is kept.
    seen.digest += 1;  // the last event again, another value
    EXPECT_EQ(rules.line(++line, record)->message, capture::kAnotherEvent);
}

// Sightings fed to a state of the least budget, one a line; the message of each line's finding.
class SmallState {
public:
    // The least budget; every call feeds one sighting as the next line and clears the record.
    capture::CaptureCoherence rules{capture::kLeastBudget};
    std::size_t most = 0;  // the most bytes that it took

    std::string run(const std::string& id, std::uint64_t seq, std::uint64_t digest, std::string message = "m",
                    bool live = true) {
        // A non-live sighting is placed in a sync answer's events; entry and event indexes are 0.
        auto& seen = record_.add_run({live ? capture::Place::In::Line : capture::Place::In::SyncEvent, 0, 0});
        seen.run_id = id;
        seen.message = capture::Id::of(message);
        seen.seq = seq;
        seen.type = "text_delta";
        seen.digest = digest;
        return fed();
    }
    std::string snapshot(const std::string& id, std::string message) {
        auto& seen = record_.add_run({capture::Place::In::Snapshot, 0, 0});
        seen.run_id = id;
        seen.message = capture::Id::of(message);
        // A snapshot without an event gives only an identity to compare.
        seen.has_event = false;
        return fed();
    }
    std::string conversation(const std::string& id, std::uint64_t revision) {
        record_.set_conversation(id, revision, "title_updated");
        return fed();
    }

private:
    std::string fed() {
        const auto finding = rules.line(++line_, record_);
        record_.clear();
        most = std::max(most, rules.bytes());
        return finding ? finding->message : "";
    }
    capture::LineRecord record_;
    std::uint64_t line_ = 0;
};

// Each case fills the least budget in its own way: what is forgotten is counted, what is recent is still
// compared, and the state never takes more than its budget.
TEST(CaptureCoherence, AFullStateForgetsWhatWasSeenLongestAgoAndSaysSo) {
    // Each case fills a fresh state, checks the forgotten count before probing (probes may forget
    // more), then probes what must be kept and what must be gone.
    const std::string another(capture::kAnotherEvent), changed(capture::kIdentityChanged),
        back(capture::kRevisionGoesBack);
    struct Case {
        std::string name;
        std::function<void(SmallState&)> fill, probe;
        std::uint64_t least_forgotten, most_forgotten;
    };
    const Case cases[] = {
        {"one long run keeps its later events and its identity, and no less than half the budget of them",
         [](SmallState& state) {
             // One run of 200,000 events; the bounds say at least 100,000 and at most 170,000 of
             // them are forgotten, so at least 30,000 stay.
             for (std::uint64_t seq = 1; seq <= 200000; ++seq) ASSERT_EQ(state.run("r", seq, seq), "");
         },
         [&](SmallState& state) {
             // seq 200,000, the most recent, is still compared; seq 2 is forgotten, so another
             // value there passes; the identity outlives the forgotten events.
             EXPECT_EQ(state.run("r", 200000, 0, "m", false), another);
             EXPECT_EQ(state.run("r", 2, 0, "m", false), "") << "forgotten";
             EXPECT_EQ(state.run("r", 200001, 1, "m2"), changed);
         },
         100000, 200000 - 30000},
        {"conversations",
         [](SmallState& state) {
             // A hundred thousand conversations at revision 5: c0, the oldest, is forgotten, while
             // c99999 still catches a revision going back.
             for (int i = 0; i < 100000; ++i) ASSERT_EQ(state.conversation("c" + std::to_string(i), 5), "");
         },
         [&](SmallState& state) {
             EXPECT_EQ(state.conversation("c0", 1), "") << "forgotten";
             EXPECT_EQ(state.conversation("c99999", 1), back);
         },
         90000, 100000},
        {"runs seen through snapshots only",
         [](SmallState& state) {
             // Runs seen only through snapshots without a terminal state still take room, and the
             // oldest identities go first.
             for (int i = 0; i < 100000; ++i) ASSERT_EQ(state.snapshot("r" + std::to_string(i), "m"), "");
         },
         [&](SmallState& state) {
             EXPECT_EQ(state.snapshot("r0", "m2"), "") << "forgotten";
             EXPECT_EQ(state.snapshot("r99999", "m2"), changed);
         },
         90000, 100000},
        {"runs one after another: the oldest go whole, events first",
         [](SmallState& state) {
             // Ten thousand runs of twenty events: the oldest run is dropped whole, so its changed
             // message passes, while the newest still catches another value at seq 3.
             for (int run = 0; run < 10000; ++run) {
                 for (std::uint64_t seq = 1; seq <= 20; ++seq) ASSERT_EQ(state.run(std::to_string(run), seq, seq), "");
             }
         },
         [&](SmallState& state) {
             EXPECT_EQ(state.run("0", 3, 0, "m2"), "") << "forgotten";
             EXPECT_EQ(state.run("9999", 3, 0, "m", false), another);
         },
         100000, 200000},
    };
    // most is the largest byte count the state reported after any line, probes included.
    for (const auto& c : cases) {
        SmallState state;
        c.fill(state);
        const auto forgotten = state.rules.forgotten();
        EXPECT_GE(forgotten, c.least_forgotten) << c.name;
        EXPECT_LE(forgotten, c.most_forgotten) << c.name;
        c.probe(state);
        EXPECT_LE(state.most, capture::kLeastBudget) << c.name;
    }
}

// Making room for an item forgets about as much as the item takes, of what was seen longest ago, whatever kind
// of item fills the state: a new run's record and first block cost two blocks of the run that fills it (at most
// 16 events), or two of the conversations seen longest ago; the rest is still compared.
TEST(CaptureCoherence, MakingRoomForgetsNoMoreThanTheRoomNeeded) {
    const std::string another(capture::kAnotherEvent), back(capture::kRevisionGoesBack);
    {
        SmallState state;
        // A single run fills the budget; making room for a new run may forget at most 16 of its
        // events, and its seq 51990, near its end, is still compared after S0's eleven events.
        for (std::uint64_t seq = 1; seq <= 52000; ++seq) ASSERT_EQ(state.run("H", seq, seq), "");
        const auto before = state.rules.forgotten();
        EXPECT_EQ(state.run("S0", 1, 1), "");
        EXPECT_LE(state.rules.forgotten() - before, 16u);
        for (std::uint64_t seq = 2; seq <= 11; ++seq) EXPECT_EQ(state.run("S0", seq, seq), "");
        EXPECT_EQ(state.run("H", 51990, 0, "m", false), another);
    }
    {
        SmallState state;
        std::vector<std::string> ids;
        // 6,000 conversations; the first tenth are dropped from the list, and the rest are seen
        // again in a shuffled order, so which is seen longest ago no longer follows creation
        // order.
        for (int i = 0; i < 6000; ++i) ASSERT_EQ(state.conversation(ids.emplace_back("c" + std::to_string(i)), 5), "");
        // Those still known, seen again in shuffled order.
        ids.erase(ids.begin(), ids.begin() + std::ptrdiff_t(ids.size() / 10));
        std::shuffle(ids.begin(), ids.end(), std::mt19937(40));
        for (const auto& id : ids) ASSERT_EQ(state.conversation(id, 5), "");
        const auto before = state.rules.forgotten();
        EXPECT_EQ(state.run("r", 1, 1), "");
        EXPECT_LE(state.rules.forgotten() - before, 2u);
        // The first two ids in the shuffled order were seen longest ago and may be the ones
        // forgotten; every later one must still catch revision 1 as going back.
        for (auto id = ids.begin() + 2; id != ids.end(); ++id) ASSERT_EQ(state.conversation(*id, 1), back) << *id;
    }
}

TEST(CaptureCoherence, TheSummaryCountsFindingsAndWhatWasForgotten) {
    using morva::lint::Counted;
    // Renders only the summary a format writes at the end, from a tally and the kind of document
    // checked.
    const auto summary = [](std::string_view format, const morva::lint::Tally& tally, KindToCheck kind,
                            bool ignoring = false) {
        std::string out;
        morva::lint::find_format(format)->make({})->end(out, {tally, kind, nullptr, true, ignoring});
        return out;
    };
    // The counts in the order the text summary writes them: 8 events, 1 sync result, 0 sync
    // requests, 0 refused, 5 incoherent, 0 forgotten.
    morva::lint::Tally tally{{8, 1, 0, 0, 5, 0}};
    EXPECT_EQ(summary("text", tally, std::nullopt),
              "8 events, 1 sync result, 0 sync requests, 0 refused, 5 incoherent\n");
    tally[Counted::Forgotten] = 12;
    // With a document kind chosen the sync counts are left out; forgotten is shown once it is not
    // zero, ignored only when `ignoring` is set, and JSON keys come in alphabetical order.
    EXPECT_EQ(summary("text", tally, DocumentKind::Event), "8 events, 0 refused, 5 incoherent, 12 forgotten\n");
    EXPECT_EQ(summary("json", tally, DocumentKind::Event),
              R"({"events":8,"forgotten":12,"incoherent":5,"refused":0})" "\n");
    tally[Counted::Ignored] = 3;
    EXPECT_EQ(summary("text", tally, DocumentKind::Event, true),
              "8 events, 0 refused, 5 incoherent, 12 forgotten, 3 ignored\n");
    EXPECT_EQ(summary("json", tally, DocumentKind::Event, true),
              R"({"events":8,"forgotten":12,"ignored":3,"incoherent":5,"refused":0})" "\n");
    // A count of one in the singular, whatever it counts.
    const morva::lint::Tally ones{{1, 1, 1, 1, 1, 1, 1}};
    EXPECT_EQ(summary("text", ones, std::nullopt, true),
              "1 event, 1 sync result, 1 sync request, 1 refused, 1 incoherent, 1 forgotten, 1 ignored\n");
}

// ---- Runs of the lint

class CaptureFiles : public ::testing::Test {
protected:
    // A directory of its own for each test, named from a random number, removed with everything in
    // it afterwards.
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("coherence-test-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes lines from `from` up to but not including `to`, each ending in "\n", in binary so
    // that no platform changes the line ends; the path comes back in UTF-8 for the lint's
    // arguments.
    std::string file(const std::string& name, const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
        const auto path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        for (auto i = from; i < to; ++i) out << lines[i] << "\n";
        return morva::platform::path_to_utf8(path);
    }

    fs::path dir_;
};

// The JSON reports of a run, each as a finding (a refusal has the same members).
std::vector<Finding> reports_of(const std::string& out) {
    std::vector<Finding> reports;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto report = Json::parse(line);
        if (!report.contains("line")) continue;
        reports.push_back({report["file"], report["line"], report["message"], report.value("pointer", "-"),
                           report.value("reason", "")});
    }
    return reports;
}

// The nine coherence messages; any other message in a report is a refusal.
const std::set<std::string> kFindings = {
    std::string(capture::kIdentityChanged),  std::string(capture::kAnotherEvent),
    std::string(capture::kRepeated),         std::string(capture::kGoesBack),
    std::string(capture::kBeforeStart),      std::string(capture::kStartedLate),
    std::string(capture::kAfterEnd),         std::string(capture::kEndedEarly),
    std::string(capture::kRevisionGoesBack),
};

// Four seeds of 1,500 lines each, split after size / 3 + seed * 50 lines into two files whose line
// numbers both start at 1. The plain rules see both files in order, so a reason may name a line of
// the first file; the lint must give the same reports in the same order with one job and with two.
TEST_F(CaptureFiles, GeneratedCapturesAgreeWithThePlainRulesAtAnyJobs) {
    std::set<std::string> found_messages;
    for (const std::uint64_t seed : {1, 2, 3, 4}) {
        CaptureWriter writer(seed, true);
        writer.write(1500);
        const auto& lines = writer.lines;
        // One capture in two files: a reason may name a line of the other file.
        const auto split = lines.size() / 3 + seed * 50;
        const std::string files[] = {file("first.ndjson", lines, 0, split),
                                     file("second.ndjson", lines, split, lines.size())};

        PlainRules rules;
        std::vector<Finding> expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& name = files[i < split ? 0 : 1];
            const auto number = i < split ? i + 1 : i - split + 1;
            if (writer.refused.contains(i)) {
                expected.push_back({name, number, "refused", "", ""});
            } else if (auto finding = rules.line(name, number, Json::parse(lines[i]))) {
                found_messages.insert(finding->message);
                expected.push_back(std::move(*finding));
            }
        }
        // Reports are compared in order, so running with two jobs must not change which report
        // comes first.
        for (const std::string jobs : {"1", "2"}) {
            const auto run =
                lint({"--coherence", "--kind", "any", "--format", "json", "--jobs", jobs, files[0], files[1]});
            auto reports = reports_of(run.out);
            for (auto& report : reports) {  // refusals are the lint's own business: only which lines
                if (!kFindings.contains(report.message)) report = {report.file, report.line, "refused", "", ""};
            }
            // Compared by index up to the longer list, the missing side standing as an empty
            // Finding, so an extra or missing report fails where it appears.
            for (std::size_t i = 0; i < std::max(reports.size(), expected.size()); ++i) {
                const auto report = i < reports.size() ? reports[i] : Finding{};
                ASSERT_EQ(report, i < expected.size() ? expected[i] : Finding{})
                    << "seed " << seed << ", " << jobs << " jobs, report " << i;
            }
            EXPECT_EQ(run.status, 1);
        }
    }
    // Across the four seeds every rule is broken at least once, so a generator that stopped making
    // some fault would show here.
    EXPECT_EQ(found_messages, kFindings) << "every fault is made";
}

// Without faults, 20,000 lines give only the refusals step wrote on purpose, and with the default
// budget nothing is forgotten.
TEST_F(CaptureFiles, ALongCleanCaptureHasNoFinding) {
    CaptureWriter writer(11, false);
    writer.write(20000);
    const auto input = file("clean.ndjson", writer.lines, 0, writer.lines.size());
    const auto run = lint({"--coherence", "--kind", "any", "--quiet", "--statistics", input});
    EXPECT_NE(run.out.find(" " + std::to_string(writer.refused.size()) + " refused, 0 incoherent\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("forgotten"), std::string::npos);
}

// The state's memory measured from outside: the lint's peak with --coherence is at most its peak without it plus
// the budget and the sightings of the lines in flight, on a capture whose state would take more than both, with
// one thread and with several, up to many more than the lines in flight need.
TEST_F(CaptureFiles, BinaryHoldsTheStateWithinItsBudget) {
    // Either skip leaves the test unrun rather than failing it.
    if (SANITIZED_MEMORY) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    const auto nothing = file("nothing", {}, 0, 0);
    // The peak-memory program is probed with the lint's --help: empty output means it cannot
    // measure on this system.
    if (run_program(PEAK_MEMORY_BINARY, {nothing, LINT_BINARY, "--help"}).out.empty()) {
        GTEST_SKIP() << "the system does not say how much memory a program took";
    }
    std::vector<std::string> lines;
    // Each line in flight holds its sightings (more of them with more threads, and more bytes with some standard
    // libraries' strings); the state alone, unbounded, would take 6.7 MB.
    constexpr std::size_t kInFlight = std::size_t{2} << 20;
    // 12,000 runs of 20 events each, 240,000 lines in all, every event distinct.
    for (int run = 0; run < 12000; ++run) {
        const Json names = {{"id", "run-" + std::to_string(run)}, {"conversation", "c"}, {"message", "m"}, {"base", 0}};
        for (std::uint64_t seq = 1; seq <= 20; ++seq) {
            lines.push_back(run_event(names, seq, "status_note_updated", members_of("status_note_updated", seq)).dump());
        }
    }
    const auto capture = file("capture.ndjson", lines, 0, lines.size());
    // Its output begins with the lint's exit status and the peak in bytes; the lint is run quietly
    // on the capture, the empty file and the binary first, as in the probe.
    const auto peak = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {nothing, LINT_BINARY, "--quiet"});
        args.push_back(capture);
        std::istringstream out(run_program(PEAK_MEMORY_BINARY, args).out);
        int status = -1;
        std::size_t bytes = 0;
        out >> status >> bytes;
        EXPECT_EQ(status, 0);
        return bytes;
    };
    for (const std::string jobs : {"1", "4", "64"}) {
        const auto plain = peak({"--jobs", jobs});
        // A budget of 1 byte; the bound allows the least budget for it, with no room counted
        // beyond that.
        const auto held = peak({"--jobs", jobs, "--coherence", "--coherence-budget", "1"});
        EXPECT_LE(held, plain + capture::kLeastBudget + kInFlight) << "--jobs " << jobs;
    }
    // The same small budget must forget something on this capture, or the bound above would prove
    // nothing.
    EXPECT_NE(lint({"--coherence", "--coherence-budget", "1", capture}).out.find(" forgotten"), std::string::npos);
}

// The sightings of a line are the same whether they are read from simdjson's document or from nlohmann's tree.
TEST(CaptureRecord, BothViewsOfADocumentShowTheSameSightings) {
    // A seeded capture with faults, so its lines cover answers, snapshots and broken events.
    CaptureWriter writer(5, true);
    writer.write(400);
    morva::lint::LineChecker checker(std::nullopt);
    std::size_t compared = 0;
    for (const auto& line : writer.lines) {
        capture::LineRecord tape, tree;
        // The checker reads the line and records its sightings from simdjson; lines for which
        // check returns a truthy result are skipped, and only the others are also parsed into a
        // tree.
        if (checker.check(line, &tape)) continue;
        const auto value = Json::parse(line);
        capture::record_document(morva::chat::protocol::kind_by_members(value),
                                 morva::chat::protocol::TreeView(value), tree);
        ASSERT_EQ(tape.runs().size(), tree.runs().size()) << line;
        for (std::size_t i = 0; i < tape.runs().size(); ++i) {
            const auto &a = tape.runs()[i], &b = tree.runs()[i];
            // Every field of each run sighting is compared, its place included, in the order the
            // two records list them.
            EXPECT_EQ(std::tie(a.run_id, a.conversation, a.message, a.base_revision, a.has_event, a.seq, a.type,
                               a.digest, a.place.in, a.place.entry, a.place.event),
                      std::tie(b.run_id, b.conversation, b.message, b.base_revision, b.has_event, b.seq, b.type,
                               b.digest, b.place.in, b.place.entry, b.place.event))
                << line;
        }
        ASSERT_EQ(tape.conversation() != nullptr, tree.conversation() != nullptr) << line;
        if (const auto* a = tape.conversation()) {
            const auto* b = tree.conversation();
            EXPECT_EQ(std::tie(a->conversation_id, a->revision, a->type),
                      std::tie(b->conversation_id, b->revision, b->type)) << line;
        }
        ++compared;
    }
    // Most of the 400 lines must take part, so a checker that skipped almost all of them would
    // fail.
    EXPECT_GT(compared, 300u);
}

}  // namespace capture_coherence_tests
