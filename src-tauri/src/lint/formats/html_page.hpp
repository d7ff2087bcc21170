// The HTML report: one self-contained page (no request to any network) of the refused lines, the summary, the
// statistics as a bar chart and a timeline of the capture's runs. Written as the lint's output streams: the
// page's start, each shown entry in input order, then its end; each part a pure function of a bounded model.
//
// Nothing from the input can act in the page: every text from it is HTML-escaped where it stands (element text
// or a quoted attribute), never put in a script, a style or a link's address; the page's one style and one
// script are allowed by a Content-Security-Policy of their SHA-256 digests, and nothing else is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chat/protocol/keyed_hash.hpp"
#include "lint/line_check.hpp"
#include "lint/locate.hpp"

namespace morva::lint::html {

// What the page shows at most: entries, rows of the timeline, and per row its event marks, red marks and sync
// brackets; the rest is counted.
inline constexpr std::size_t kMaxEntries = 1000;
inline constexpr std::size_t kMaxRows = 200;
inline constexpr std::size_t kMaxMarksPerRow = 500;
inline constexpr std::size_t kMaxFlagsPerRow = 100;
inline constexpr std::size_t kMaxBracketsPerRow = 50;
// Kinds of event told apart by colour; later ones share one.
inline constexpr std::size_t kMaxTypes = 40;
// Runs beyond the rows are counted up to this many.
inline constexpr std::size_t kMaxRunsCounted = 100000;
// A run's id is kept and shown up to this many bytes.
inline constexpr std::size_t kMaxRunIdBytes = 256;
// An entry shows at most this much of its line, around the place at its pointer.
inline constexpr std::size_t kMaxExcerptBytes = 16 * 1024;

// The line as an entry shows it: its JSON indented, one member or element a line, the place at the pointer
// marked; text that is not JSON as it is, the parser's stop marked. Cut around the mark when long.
struct Excerpt {
    std::string text;
    Span mark;
    bool cut_before = false;
    bool cut_after = false;
};
Excerpt excerpt_of(std::string_view line, const Refusal& refusal);

// One refused line, or one coherence finding, as the page shows it.
struct EntryView {
    std::string_view file;
    std::uint64_t line;
    const Refusal& refusal;
    std::optional<Location> location;
    bool finding;
    const Excerpt& excerpt;
};

// A name and its count: a kind of document in the summary, a kind of refusal in the statistics.
struct Count {
    std::string label;
    std::uint64_t count;
    std::optional<std::uint64_t> entry = {};  // the first entry of its kind, when the page shows it
};

struct Mark {
    std::uint64_t seq;
    std::uint16_t type;  // into Timeline::types
};

// A refused line or a finding on a run's row; `entry` when it is shown.
struct Flag {
    std::uint64_t seq;
    std::optional<std::uint64_t> entry;
};

// The range of a run's events that a sync answer holds.
struct Bracket {
    std::uint64_t from;
    std::uint64_t through;
};

struct Row {
    std::string run_id;
    std::vector<Mark> marks;
    std::vector<Flag> flags;
    std::vector<Bracket> brackets;
    std::uint64_t left_out = 0;  // marks, flags and brackets beyond the row's bounds
};

struct Timeline {
    std::vector<std::string> types;  // the events' types, in order of first sight
    std::vector<Row> rows;           // the runs, in order of first sight
    std::uint64_t more_runs = 0;     // runs beyond the rows, counted up to kMaxRunsCounted
    std::uint64_t unplaced_flags = 0;  // refused lines that name no run
};

// Builds the timeline from what the lines show, in input order, within the bounds above.
class TimelineBuilder {
public:
    void event(std::string_view run_id, std::uint64_t seq, std::string_view type);
    void flag(std::optional<std::string_view> run_id, std::uint64_t seq, std::optional<std::uint64_t> entry);
    void bracket(std::string_view run_id, std::uint64_t from, std::uint64_t through);

    const Timeline& timeline() const { return timeline_; }

private:
    Row* row(std::string_view run_id);
    std::uint16_t type_index(std::string_view type);

    Timeline timeline_;
    std::unordered_map<std::string, std::size_t, chat::protocol::keyed::TextHash> rows_;
    std::unordered_set<std::uint64_t> more_runs_;  // their ids' hashes
};

struct PageEnd {
    std::uint64_t entries_left_out = 0;
    std::vector<Count> summary;
    std::optional<std::vector<Count>> statistics;  // when they were asked for
    const Timeline& timeline;
    std::vector<std::string> notes = {};  // about the inputs, as safe text: a banner at the top of the page
};

// "<!DOCTYPE html>" to the heading of the list of entries.
void append_page_start(std::string& out);
// The entries shown are numbered in input order: the anchor of the one numbered `id`, written before it, is
// what the timeline's red marks link to.
void append_entry_anchor(std::string& out, std::uint64_t id);
void append_entry(std::string& out, const EntryView& entry);
// The end of the list of entries, the summary, the chart and the timeline, and the page's script.
void append_page_end(std::string& out, const PageEnd& end);

// The page's Content-Security-Policy: its style and its script by their digests, and nothing else.
std::string content_security_policy();

// The text as HTML element text or a quoted attribute's value; bytes that are not UTF-8 shown as U+FFFD.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace morva::lint::html
