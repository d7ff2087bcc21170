/*
 * Checks each line of a capture against what earlier lines showed, and keeps learning from every
 * line even after a finding. line() places the line on one count that runs across all inputs, then
 * passes each run sighting to run_sighting and any conversation sighting to conversation_sighting.
 * run_sighting compares the run's identity (identity_finding), applies the event rules in order
 * (event_finding) and then records what the sighting adds (learn). Only the line's first finding
 * is kept: later sightings are asked with RefusalWords::None, so only a code is built for them.
 * Lines are kept per run as 32-bit offsets from the run's first line, through line_after and
 * line_of.
 */
#include "chat/capture/coherence.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol::capture {
namespace {

// 10000000 as "10,000,000".
std::string with_separators(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Walks back from the end three digits at a time: "10000000" becomes "10000,000" at 5, then
    // "10,000,000" at 2, and the loop stops.
    for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

// A finding of `code` in the words asked for: `pointer` and `reason` are called only for the words needed.
template <class Pointer, class Reason>
Refusal finding(RefusalWords words, RefusalCode code, std::string_view message, Pointer pointer, Reason reason) {
    Refusal refusal{.code = code};
    // None carries only the code, and builds neither string.
    if (words == RefusalWords::None) return refusal;
    refusal.message = message;
    refusal.pointer = pointer();
    // The reason is the costliest string, so only All builds it.
    if (words == RefusalWords::All) refusal.reason = reason();
    return refusal;
}


// The whole text quoted, or its first characters and how many it has: `"MMMM…" (10,000,000 characters)`. As it
// is: the format that prints the reason escapes what it must, once.
std::string quoted(const Excerpt& excerpt) {
    const std::string shown(excerpt.text, excerpt.size);
    // A whole excerpt is quoted as is; a cut one adds an ellipsis and the full character count.
    if (excerpt.whole) return '"' + shown + '"';
    return '"' + shown + "\u2026\" (" + with_separators(excerpt.characters) + " characters)";
}

}  // namespace

CaptureCoherence::CaptureCoherence(std::size_t budget, RefusalWords words)
    : words_(words), state_(std::max(budget, kLeastBudget)) {}

void CaptureCoherence::begin_input(std::string name) {
    names_.push_back(std::move(name));
    bases_.push_back(last_);
}

std::optional<Refusal> CaptureCoherence::line(std::uint64_t number, const LineRecord& record) {
    // Lines given before any begin_input fall in one unnamed input.
    if (names_.empty()) begin_input({});
    here_ = bases_.back() + number;
    // last_ keeps the maximum, so a line given with a smaller number never lowers the next input's
    // base.
    last_ = std::max(last_, here_);
    std::optional<Refusal> first;
    for (const auto& seen : record.runs()) {
        // Every sighting is still checked and learned from after the first finding, but only with
        // the code.
        auto found = run_sighting(seen, first ? RefusalWords::None : words_);
        if (!first) first = std::move(found);
    }
    if (const auto* conversation = record.conversation()) {
        auto found = conversation_sighting(*conversation, first ? RefusalWords::None : words_);
        if (!first) first = std::move(found);
    }
    return first;
}

// "line N" in the current input, "<input>:N" in another, with its place among the inputs when two have its name.
std::string CaptureCoherence::line_name(LineRef line) const {
    const auto input = std::size_t(std::lower_bound(bases_.begin(), bases_.end(), line) - bases_.begin()) - 1;
    const auto number = std::to_string(line - bases_[input]);
    if (input == names_.size() - 1) return "line " + number;
    const auto& name = names_[input];
    if (std::count(names_.begin(), names_.end(), name) == 1) return name + ":" + number;
    // Inputs sharing a name are told apart by their 1-based place.
    return name + ":" + number + " (input " + std::to_string(input + 1) + ")";
}

// The current line as a run keeps its lines: after its first sighting, plus one, within 32 bits (a line over
// four billion lines after it is named as the last that fits).
std::uint32_t CaptureCoherence::line_after(const Record& run) const {
    return std::uint32_t(std::min<std::uint64_t>(here_ - run.line + 1, UINT32_MAX));
}

LineRef CaptureCoherence::line_of(const Record& run, std::uint32_t after) const {
    return run.line + after - 1;
}

std::optional<Refusal> CaptureCoherence::run_sighting(const RunSighting& seen, RefusalWords words) {
    const auto key = digest::wide(seen.run_id);
    // Runs pass false here; conversation_sighting passes true for the same lookup.
    std::uint32_t index = state_.find_record(key, false);
    const bool first_sighting = index == kNone;
    if (first_sighting) {
        index = state_.add_record(key, false);
        Record& run = state_.record(index);
        // The first sighting fixes the identity that later ones must match. Excerpts are kept so
        // that reasons can quote the old ids.
        run.line = here_;
        run.number = seen.base_revision;
        run.conversation = seen.conversation.digest;
        run.message = seen.message.digest;
        run.conversation_text = seen.conversation.excerpt;
        run.message_text = seen.message.excerpt;
    } else {
        // Later sightings are touched as well, since the state forgets what was seen longest ago
        // first.
        state_.touch(index);
    }
    const Record& run = state_.record(index);
    // A first sighting cannot contradict itself.
    auto found = first_sighting ? std::nullopt : identity_finding(run, seen, words);
    if (!seen.has_event) return found;
    Slot* event = state_.find_event(index, seen.seq);
    // The event rules are skipped once the identity has a finding, but learn still runs.
    if (!found) found = event_finding(run, event, seen, words);
    learn(index, event, seen);
    return found;
}

std::optional<Refusal> CaptureCoherence::identity_finding(const Record& run, const RunSighting& seen,
                                                          RefusalWords words) const {
    const auto& wire = sync::sync_wire();
    const auto changed = [&](std::string_view member, auto value) {
        return finding(words, RefusalCode::RunIdentityChanged, kIdentityChanged,
                       [&] { return seen.place.pointer(member); },
                       [&] { return line_name(run.line) + " has " + value(); });
    };
    // Conversation id, then message id, then base revision: the first that differs is the finding.
    if (seen.conversation.digest != run.conversation) {
        return changed(wire.conversation_id, [&] { return quoted(run.conversation_text); });
    }
    if (seen.message.digest != run.message) {
        return changed(wire.message_id, [&] { return quoted(run.message_text); });
    }
    if (seen.base_revision != run.number) return changed(wire.base_revision, [&] { return std::to_string(run.number); });
    return std::nullopt;
}

// Rules 2 to 5 for the event of a sighting, in that order; `event` is what is known of the run's event at
// that sequence number, if anything.
std::optional<Refusal> CaptureCoherence::event_finding(const Record& run, const Slot* event,
                                                       const RunSighting& seen, RefusalWords words) const {
    // A snapshot's terminal state is placed at the member that holds it, for every rule.
    const bool terminal_state = seen.place.in == Place::In::Snapshot;
    const auto& wire = sync::sync_wire();
    const auto found = [&](RefusalCode code, std::string_view message, std::string_view member, auto reason) {
        return finding(words, code, message,
                       [&] { return seen.place.pointer(terminal_state ? wire.terminal : member); },
                       reason);
    };
    const auto seq = wire.seq;
    const auto tag = tables::ChatRunEvent.tag_key;
    // A mark_line of 0 means the mark was never set, because line_after is at least 1.
    const auto known = [&](Mark mark) { return run.mark_line[mark] != 0; };
    // The earlier line that has the mark, and what it has there.
    const auto has = [&](Mark mark, std::string_view what) {
        // The closure outlives this call, so it copies mark and what.
        return [&, mark, what] {
            return line_name(line_of(run, run.mark_line[mark])) + std::string(what) + "seq " +
                   std::to_string(run.seq[mark]);
        };
    };
    // The same sequence number with another value is checked before any ordering rule.
    if (event && event->digest != seen.digest) {
        return found(RefusalCode::SequenceNumberReused, kAnotherEvent, seq,
                     [&] { return line_name(line_of(run, event->first)) + " has another event"; });
    }
    // Only live lines must rise. With LiveHighest at 7, a live seq 5 is a repeat if seq 5 was
    // already seen live, and goes back otherwise.
    if (seen.place.in == Place::In::Line && known(LiveHighest) && seen.seq <= run.seq[LiveHighest]) {
        if (event && event->live) {
            return found(RefusalCode::EventRepeated, kRepeated, seq,
                         [&] { return line_name(line_of(run, event->live)) + " has it"; });
        }
        return found(RefusalCode::SequenceNumberGoesBack, kGoesBack, seq, [&] {
            return line_name(line_of(run, run.mark_line[LiveHighest])) + " has " + std::to_string(run.seq[LiveHighest]);
        });
    }
    if (known(Started) && seen.seq < run.seq[Started]) {
        return found(RefusalCode::EventBeforeRunStarted, kBeforeStart, seq, has(Started, " starts it at "));
    }
    // With Lowest at 3, a start event at seq 4 came after an earlier event; the finding points at
    // the event's tag.
    if (seen.starts_run && known(Lowest) && seen.seq > run.seq[Lowest]) {
        return found(RefusalCode::RunStartedAfterFirstEvent, kStartedLate, tag, has(Lowest, " has "));
    }
    if (known(Ended) && seen.seq > run.seq[Ended]) {
        return found(RefusalCode::EventAfterRunEnded, kAfterEnd, seq, has(Ended, " ends it at "));
    }
    // An end below the highest seq already seen leaves events past the end.
    if (seen.ends_run && known(Highest) && seen.seq < run.seq[Highest]) {
        return found(RefusalCode::RunEndedBeforeEvent, kEndedEarly, tag, has(Highest, " has "));
    }
    return std::nullopt;
}

// What the sighting adds: the first value of its event, the first live line of it, the run's start, end and
// extent.
void CaptureCoherence::learn(std::uint32_t index, Slot* event, const RunSighting& seen) {
    const bool live = seen.place.in == Place::In::Line;
    if (!event) {
        Slot& slot = state_.add_event(index, seen.seq);
        const auto after = line_after(state_.record(index));
        // A new slot keeps the first digest and the line that first saw it, and a live line only
        // when that line is live.
        slot = {seen.digest, after, live ? after : 0};
    } else if (live && !event->live) {
        // A known slot only gains its first live line; its digest is never replaced.
        event->live = line_after(state_.record(index));
    }
    Record& run = state_.record(index);
    const auto set = [&](Mark mark) {
        run.seq[mark] = seen.seq;
        run.mark_line[mark] = line_after(run);
    };
    // Start and end are fixed by their first sighting, while Lowest, Highest and LiveHighest
    // follow the extremes.
    if (seen.starts_run && !run.mark_line[Started]) set(Started);
    if (seen.ends_run && !run.mark_line[Ended]) set(Ended);
    if (!run.mark_line[Lowest] || seen.seq < run.seq[Lowest]) set(Lowest);
    if (!run.mark_line[Highest] || seen.seq > run.seq[Highest]) set(Highest);
    if (live && (!run.mark_line[LiveHighest] || seen.seq > run.seq[LiveHighest])) set(LiveHighest);
}

std::optional<Refusal> CaptureCoherence::conversation_sighting(const ConversationSighting& seen,
                                                               RefusalWords words) {
    const auto key = digest::wide(seen.conversation_id);
    std::uint32_t index = state_.find_record(key, true);
    if (index == kNone) {
        index = state_.add_record(key, true);
        Record& added = state_.record(index);
        added.number = seen.revision;
        added.line = here_;
        // The first sighting of a conversation only sets its revision and line.
        return std::nullopt;
    }
    state_.touch(index);
    Record& known = state_.record(index);
    std::optional<Refusal> found;
    // A lower revision is reported at the document's revision member, against the line that set
    // the highest.
    if (seen.revision < known.number) {
        found = finding(words, RefusalCode::ConversationRevisionGoesBack, kRevisionGoesBack,
                        [] { return walk::kRoot.member(sync::sync_wire().revision).pointer(); },
                        [&] { return line_name(known.line) + " has " + std::to_string(known.number); });
    }
    // An equal revision leaves the earlier line, so reasons name the first line that had it.
    if (seen.revision > known.number) {
        known.number = seen.revision;
        known.line = here_;
    }
    return found;
}

}  // namespace morva::chat::protocol::capture
