// --format html: one self-contained page (formats/html_page.hpp). Each entry is rendered on the thread that
// checked its line; in input order, the first kMaxEntries go out and the rest are counted, and the timeline
// gathers the runs' events from the accepted lines and the refused lines' places from the entries. What it
// holds until the end is the timeline, within its bounds.
#include <atomic>
#include <charconv>

#include "chat/capture/record.hpp"
#include "lint/formats/formats.hpp"
#include "lint/formats/html_page.hpp"
#include "text/safe_text.hpp"
#include "lint/statistics.hpp"

namespace morva::lint {
namespace {

// A text as the text reports show it, so that nothing in the page looks like another text either.
std::string safe(std::string_view text) {
    std::string out;
    text::append_escaped(out, text);
    return out;
}

// A run event's place on the timeline.
struct RunPlace {
    std::string run_id;
    std::uint64_t seq;
};

// The run and sequence number of the event that a refusal or a finding is in, as the walk read them: the line's
// own event, or the sync answer's event that the pointer is in. Nothing when the walk refused the line before
// reading them.
std::optional<RunPlace> run_place_of(const void* line_record, std::string_view pointer) {
    using chat::protocol::capture::Place;
    const auto* record = static_cast<const chat::protocol::capture::LineRecord*>(line_record);
    if (!record) return std::nullopt;
    for (const auto& run : record->runs()) {
        if (run.place.in == Place::In::Snapshot || !run.run_id_read || !run.seq_read) continue;
        const auto event = run.place.pointer();
        const bool in_event = pointer.starts_with(event) &&
                              (pointer.size() == event.size() || pointer[event.size()] == '/');
        if (run.place.in == Place::In::Line || in_event) return RunPlace{safe(run.run_id), run.seq};
    }
    return std::nullopt;
}

// An entry's report, from the thread that rendered it to the one printing: the run and sequence number of
// its line ("-" when it names none), then the rendered entry.
void append_report_header(std::string& out, const std::optional<RunPlace>& place) {
    if (!place) {
        out += "-\n";
        return;
    }
    out.append(std::to_string(place->seq)).append(" ").append(std::to_string(place->run_id.size())).append("\n");
    out.append(place->run_id);
}

// The run and sequence number that a report's header names, and the rest of the report.
std::optional<RunPlace> read_report_header(std::string_view& report) {
    const auto line_end = report.find('\n');
    const auto header = report.substr(0, line_end);
    report.remove_prefix(line_end + 1);
    if (header == "-") return std::nullopt;
    RunPlace place{};
    std::size_t size = 0;
    const auto space = header.find(' ');
    std::from_chars(header.data(), header.data() + space, place.seq);
    std::from_chars(header.data() + space + 1, header.data() + header.size(), size);
    place.run_id = std::string(report.substr(0, size));
    report.remove_prefix(size);
    return place;
}

// "<N> events, <M> refused" as counts.
std::vector<html::Count> summary_counts(const std::string& summary) {
    std::vector<html::Count> counts;
    for (std::size_t begin = 0; begin < summary.size();) {
        const auto end = std::min(summary.find(", ", begin), summary.size());
        const auto part = std::string_view(summary).substr(begin, end - begin);
        const auto space = part.find(' ');
        html::Count count{std::string(part.substr(space + 1)), 0};
        std::from_chars(part.data(), part.data() + space, count.count);
        counts.push_back(std::move(count));
        begin = end + 2;
    }
    return counts;
}

std::vector<html::Count> statistics_counts(const Statistics& statistics) {
    std::vector<html::Count> counts;
    for (const auto& row : statistics.rows()) {
        const auto first = row.kind->first_entry;
        counts.push_back({kind_label(*row.kind), row.count,
                          first < html::kMaxEntries ? std::optional(first) : std::nullopt});
    }
    if (statistics.others() > 0) counts.push_back({"other kinds", statistics.others()});
    return counts;
}

class HtmlFormat final : public ReportFormat {
public:
    // Only the entries shown are located, here.
    Needs needs() const override { return {.entries_in_order = true, .accepted_lines = true, .line_records = true}; }

    void begin(std::string& out) override { html::append_page_start(out); }

    void append_entry(std::string& out, const Entry& entry) const override {
        const Refusal& refusal = entry.refusal;
        append_report_header(out, run_place_of(entry.record, refusal.pointer));
        // Once as many entries as are shown have gone out, none that comes after them is shown.
        if (printed_.load(std::memory_order_relaxed) >= html::kMaxEntries) return;
        const Refusal shown{safe(refusal.message), safe(refusal.pointer), safe(refusal.reason), safe(refusal.hint),
                            refusal.placed, refusal.code, safe(refusal.misspelt)};
        const auto excerpt = html::excerpt_of(entry.text, refusal);
        std::string file;
        append_input_name(file, entry);
        html::append_entry(out, {file, entry.line, shown, locate(entry.text, refusal), entry.finding, excerpt});
    }

    void print_entry(std::string& out, std::string_view report, std::string_view, std::uint64_t) override {
        const auto place = read_report_header(report);
        std::optional<std::uint64_t> shown;
        if (entries_ < html::kMaxEntries) {
            shown = entries_;
            html::append_entry_anchor(out, entries_);
            out.append(report);
        }
        printed_.store(++entries_, std::memory_order_relaxed);
        if (place) {
            timeline_.flag(place->run_id, place->seq, shown);
        } else {
            timeline_.flag(std::nullopt, 0, shown);
        }
    }

    // A live run event is a mark on its run's row, a sync answer's events entry a bracket over the range it covers.
    void print_accepted(std::string&, const AcceptedLine& line) override {
        const auto* record = static_cast<const chat::protocol::capture::LineRecord*>(line.record);
        if (!record) return;
        for (const auto& run : record->runs()) {
            if (run.has_event && run.place.in == chat::protocol::capture::Place::In::Line) {
                timeline_.event(safe(run.run_id), run.seq, run.type);
            }
        }
        for (const auto& range : record->ranges) {
            if (range.from <= range.through) timeline_.bracket(safe(range.run_id), range.from, range.through);
        }
    }

    void end(std::string& out, const Ending& ending) override {
        html::PageEnd end{.entries_left_out = entries_ > html::kMaxEntries ? entries_ - html::kMaxEntries : 0,
                          .summary = summary_counts(summary_text(ending)),
                          .statistics = std::nullopt,
                          .timeline = timeline_.timeline()};
        if (ending.statistics) end.statistics = statistics_counts(*ending.statistics);
        for (const auto& note : ending.notes) end.notes.push_back(note.text);
        html::append_page_end(out, end);
    }

private:
    std::uint64_t entries_ = 0;
    std::atomic<std::uint64_t> printed_ = 0;  // entries_, for the checking threads
    html::TimelineBuilder timeline_;
};

}  // namespace

std::unique_ptr<ReportFormat> make_html_format(const FormatSettings&) { return std::make_unique<HtmlFormat>(); }

}  // namespace morva::lint
