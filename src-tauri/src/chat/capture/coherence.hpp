// What must hold between the documents of one capture (a stream of live events and sync answers, in the order
// that they came), which no document shows alone: a run keeps its identity, one sequence number names one
// event, live events come once and in order within the run's start and end, and a conversation's revision does
// not go back. The documents are seen as sightings, heard from the walk that accepts each document
// (sightings.hpp); a state fed them in order answers with the findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/capture/record.hpp"
#include "chat/capture/state.hpp"
#include "chat/protocol/refusal.hpp"

namespace morva::chat::protocol::capture {

// ---- The rules

// Findings are refusals placed in their line; each reason names the earlier line that the finding is judged
// against.
inline constexpr std::string_view kIdentityChanged = "run identity changed";
inline constexpr std::string_view kAnotherEvent = "another event has this sequence number";
inline constexpr std::string_view kRepeated = "event repeated";
inline constexpr std::string_view kGoesBack = "sequence number goes back";
inline constexpr std::string_view kBeforeStart = "event before the run started";
inline constexpr std::string_view kStartedLate = "run started after its first event";
inline constexpr std::string_view kAfterEnd = "event after the run ended";
inline constexpr std::string_view kEndedEarly = "run ended before one of its events";
inline constexpr std::string_view kRevisionGoesBack = "conversation revision goes back";

// The state holds, within a budget of bytes, each run's identity (digests of its ids, and the first characters
// of its conversationId and messageId for the reasons), the sequence numbers and lines of its start, end, lowest,
// highest and highest live event, and for each of its events a 64-bit digest of its value and the lines that
// first saw it and first saw it live; each conversation's highest revision and its line. When the budget is
// full, what was seen longest ago is forgotten first: a run's events before its identity, and the oldest events
// of a run that alone fills the budget.
inline constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;
// The least budget: a few chunks of each kind of item.
inline constexpr std::size_t kLeastBudget = std::size_t{1} << 20;

class CaptureCoherence {
public:
    // Findings come in the words asked for.
    explicit CaptureCoherence(std::size_t budget = kDefaultBudget, RefusalWords words = RefusalWords::All);

    // The lines that follow are of the input named so (a capture may span several).
    void begin_input(std::string name);

    // Holds the line `number` of the current input against the lines before it; its first finding. Every
    // sighting of the line adds to what is known, whether or not there was one.
    std::optional<Refusal> line(std::uint64_t number, const LineRecord& record);

    // How many events of runs, runs and conversations were forgotten to stay within the budget.
    std::uint64_t forgotten() const { return state_.forgotten(); }
    // The bytes that the state has taken from the system.
    std::size_t bytes() const { return state_.bytes(); }

private:
    std::optional<Refusal> run_sighting(const RunSighting& seen, RefusalWords words);
    std::optional<Refusal> conversation_sighting(const ConversationSighting& seen, RefusalWords words);
    std::optional<Refusal> identity_finding(const Record& run, const RunSighting& seen, RefusalWords words) const;
    std::optional<Refusal> event_finding(const Record& run, const Slot* event, const RunSighting& seen,
                                         RefusalWords words) const;
    void learn(std::uint32_t run, Slot* event, const RunSighting& seen);

    std::string line_name(LineRef line) const;
    std::uint32_t line_after(const Record& run) const;
    LineRef line_of(const Record& run, std::uint32_t after) const;

    RefusalWords words_;
    State state_;
    // The inputs: their names, and the line before each one's first.
    std::vector<std::string> names_;
    std::vector<LineRef> bases_;
    LineRef here_ = 0, last_ = 0;
};

}  // namespace morva::chat::protocol::capture
