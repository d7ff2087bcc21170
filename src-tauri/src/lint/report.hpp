// chat_protocol_lint's reports: what a format is given (each refused line, each accepted line if it asks, the
// summary and the statistics), the interface that every format implements, and the words that formats share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "lint/line_check.hpp"
#include "lint/locate.hpp"

namespace morva::lint {

class Statistics;
struct RefusalKind;

// What the summary counts: the lines by the kind of document that they were checked as, the refused ones, the
// incoherent ones (--coherence), what was forgotten to stay within the coherence state's budget, and the lines
// of the rules that --ignore names.
enum class Counted { Events, SyncResults, SyncRequests, Refused, Incoherent, Forgotten, Ignored };

// How the summary names each count, in its order: in text (of one, and of any other number), and as a JSON
// member.
struct CountedNames {
    std::string_view one;
    std::string_view text;
    std::string_view json;
};
inline constexpr CountedNames kCountedNames[] = {
    {"event", "events", "events"},       {"sync result", "sync results", "syncResults"},
    {"sync request", "sync requests", "syncRequests"},
    {"refused", "refused", "refused"},   {"incoherent", "incoherent", "incoherent"},
    {"forgotten", "forgotten", "forgotten"}, {"ignored", "ignored", "ignored"},
};
inline constexpr std::size_t kCounts = std::size(kCountedNames);

// The count of the lines of a document kind.
constexpr Counted counted(DocumentKind kind) { return Counted(int(kind)); }
static_assert(counted(DocumentKind::Event) == Counted::Events && counted(DocumentKind::SyncResult) ==
              Counted::SyncResults && counted(DocumentKind::SyncRequest) == Counted::SyncRequests);

struct Tally {
    std::array<std::uint64_t, kCounts> counts{};

    std::uint64_t& operator[](Counted what) { return counts[std::size_t(what)]; }
    std::uint64_t operator[](Counted what) const { return counts[std::size_t(what)]; }
    std::uint64_t& of(DocumentKind kind) { return (*this)[counted(kind)]; }
    Tally& operator+=(const Tally& other);
};

// One refused line, or one coherence finding about a line.
struct Entry {
    std::string_view file;  // the input's name as given; standard input is "-"
    std::uint64_t line;
    const Refusal& refusal;
    std::optional<Location> location;  // for a format that locates, where locate() found the place
    bool finding = false;              // a coherence finding rather than the reader's refusal
    std::string_view text = {};        // the line; empty for a line too long to be read
    // What the walk read of the line's sightings (a capture::LineRecord), with Needs::line_records: of a refused
    // line, as far as the walk went.
    const void* record = nullptr;
    std::uint64_t input = 0;  // its serial number among the inputs, from 1, when another input has its name; else 0
};

// One accepted line, for a format that follows the capture's shape.
struct AcceptedLine {
    std::string_view file;
    std::uint64_t line;
    DocumentKind kind;
    // What the line shows of the capture (a capture::LineRecord), with --coherence or Needs::line_records.
    const void* record = nullptr;
};

// A note about an input, said once for it: what it holds is not what the lint reads line by line (a document
// spread over lines, documents gathered in an array, a document of another kind than --kind), and how to read it.
struct InputNote {
    std::string file;           // as given; standard input is "-"
    std::uint64_t line = 0;     // where it was seen
    std::string text;           // the note, as safe text, naming the input and how to read it
    std::uint64_t refused = 0;  // the lines of the input refused from its line on
};

// What the output ends with.
struct Ending {
    const Tally& tally;
    KindToCheck kind;                // the kinds asked for, which the summary names
    const Statistics* statistics;    // with --statistics
    bool coherence = false;          // the summary counts the incoherent lines
    bool ignoring = false;           // and with --ignore, the ignored ones
    std::span<const InputNote> notes = {};  // in input order, at most two an input
};

// A format of the reports. Reports are written on the threads that check the lines, side by side, and go out
// in input order through the one thread printing, which alone calls the in-order hooks: whatever a format keeps
// from line to line is kept there, and bounded.
class ReportFormat {
public:
    // What a format needs beyond its reports; nothing, so that a batch's reports go out as they are written.
    struct Needs {
        bool location = false;  // locate() for each entry: a second look at each refused line
        bool entries_in_order = false;  // print_entry for each entry
        bool accepted_lines = false;    // print_accepted for each accepted line
        bool line_records = false;      // and with it, what the line shows of the capture (capture::LineRecord)
    };

    virtual ~ReportFormat() = default;
    virtual Needs needs() const { return {}; }

    // What the output starts with.
    virtual void begin(std::string& out) { (void)out; }

    // The entry's report, on whichever thread checked its line: it keeps nothing and may run on many threads
    // at once.
    virtual void append_entry(std::string& out, const Entry& entry) const = 0;

    // In input order: the report that append_entry wrote for the entry at `line` of `file`; appends what goes
    // out for it (the report itself by default).
    virtual void print_entry(std::string& out, std::string_view report, std::string_view file, std::uint64_t line) {
        (void)file, (void)line;
        out.append(report);
    }

    // In input order, among the entries: an accepted line.
    virtual void print_accepted(std::string& out, const AcceptedLine& line) { (void)out, (void)line; }

    // What the output ends with: the summary, and the statistics when they were asked for.
    virtual void end(std::string& out, const Ending& ending) = 0;
};

// The words that formats share.

// "<message> (at <pointer>: <reason>; did you mean `<hint>`?)", each part of the parentheses when the refusal
// has it (the whole document's place is "the root"), as safe text.
void append_described(std::string& out, const Refusal& refusal);

// The entry's input as safe text: its name, then " (input <N>)" when another input has that name.
void append_input_name(std::string& out, const Entry& entry);

// "<N> events, <M> refused", naming the kinds that were asked for: "<N> sync results, ..." for sync answers;
// all three for any kind. With --coherence then ", <K> incoherent", and ", <F> forgotten" if any were; with
// --ignore, ", <I> ignored".
std::string summary_text(const Ending& ending);

// The same as {"events":N,"refused":M}.
json::Json summary_json(const Ending& ending);

// A kind as the statistics name it: "<rule> (at <pointer>): <the first line's message>" (the whole document's place
// is "the root"; no place for a line not read as a document), as safe text.
std::string kind_label(const RefusalKind& kind);

// A line for each kind of refusal, most lines first, then one for the other kinds if there were any:
// "  <count>  <kind's label>" with the counts aligned.
void append_statistics_text(std::string& out, const Statistics& statistics);

// The same as an array of objects: {"count":..,"rule":..,"pointer":..,"message":..} (the pointer when the
// refusal is placed: "" for the whole document; the message of the kind's first line), and
// {"count":..,"other":true}.
json::Json statistics_json(const Statistics& statistics);

}  // namespace morva::lint
