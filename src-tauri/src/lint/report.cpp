/*
 * Holds the counts and text pieces that every report format shares. A Tally keeps one counter for
 * each Counted value. The summary walks those counters in enum order, keeping only the ones that
 * shown() selects for the run, and writes them as text or as a JSON object with the names from
 * kCountedNames. append_described and kind_label write a refusal's message and its place as
 * escaped text. The statistics writers print Statistics rows with their counts aligned, or the
 * same rows as JSON.
 */
#include "lint/report.hpp"

#include <algorithm>
#include <string>

#include "json/json.hpp"
#include "lint/rules.hpp"
#include "text/safe_text.hpp"
#include "lint/statistics.hpp"

namespace morva::lint {

Tally& Tally::operator+=(const Tally& other) {
    // Adds the counts element by element, so tallies kept separately can be combined.
    for (std::size_t i = 0; i < kCounts; ++i) counts[i] += other.counts[i];
    return *this;
}

void append_input_name(std::string& out, const Entry& entry) {
    text::append_escaped(out, entry.file);
    // The input's serial number is written only when it is nonzero, which marks an input whose
    // name another input shares.
    if (entry.input) out.append(" (input ").append(std::to_string(entry.input)).append(")");
}

void append_described(std::string& out, const Refusal& refusal) {
    text::append_escaped(out, refusal.message);
    // With no place, reason or hint, the message goes out with no parentheses. Otherwise each part
    // has its own separator: a reason follows ": " only after a place, and a hint follows "; "
    // unless it comes first. For example, a refusal placed at "/scope" with a hint "scope" and no
    // reason gives "<message> (at /scope; did you mean `scope`?)".
    if (!refusal.placed && refusal.reason.empty() && refusal.hint.empty()) return;
    out.append(" (");
    if (refusal.placed) text::append_escaped(out.append(refusal.pointer.empty() ? "at the root" : "at "), refusal.pointer);
    if (!refusal.reason.empty()) text::append_escaped(out.append(refusal.placed ? ": " : ""), refusal.reason);
    if (!refusal.hint.empty()) {
        const bool first = !refusal.placed && refusal.reason.empty();
        out.append(first ? "" : "; ");
        if (!refusal.misspelt.empty()) {
            text::append_escaped(out.append("`"), refusal.misspelt);
            out.append("` is there: ");
        }
        text::append_escaped(out.append("did you mean `"), refusal.hint);
        out.append("`?");
    }
    out.append(")");
}

namespace {

// Whether the summary names the count: the lines of the kinds asked for, the refused ones, the incoherent ones
// with --coherence, the forgotten events if there were any.
bool shown(const Ending& ending, Counted what) {
    // Counted(i) walks the enum through kCountedNames, so the two must keep the same order. The
    // three document counts fall to the default branch: all three are shown when any kind is
    // checked, otherwise only the one asked for.
    switch (what) {
        case Counted::Refused: return true;
        case Counted::Incoherent: return ending.coherence;
        case Counted::Forgotten: return ending.tally[what] > 0;
        case Counted::Ignored: return ending.ignoring;
        default: return !ending.kind || counted(*ending.kind) == what;
    }
}

}  // namespace

std::string summary_text(const Ending& ending) {
    std::string text;
    for (std::size_t i = 0; i < kCounts; ++i) {
        if (!shown(ending, Counted(i))) continue;
        const auto count = ending.tally.counts[i];
        text.append(text.empty() ? "" : ", ").append(std::to_string(count)).append(" ");
        // A count of exactly 1 takes the singular: "1 event, 0 refused".
        text.append(count == 1 ? kCountedNames[i].one : kCountedNames[i].text);
    }
    return text;
}

json::Json summary_json(const Ending& ending) {
    json::Json object = json::Json::object();
    for (std::size_t i = 0; i < kCounts; ++i) {
        if (shown(ending, Counted(i))) object[std::string(kCountedNames[i].json)] = ending.tally.counts[i];
    }
    return object;
}

std::string kind_label(const RefusalKind& kind) {
    std::string label(rules()[kind.rule].id);
    if (kind.placed) {
        text::append_escaped(label.append(kind.pointer.empty() ? " (at the root" : " (at "), kind.pointer);
        label.append(")");
    }
    text::append_escaped(label.append(": "), kind.message);
    return label;
}

void append_statistics_text(std::string& out, const Statistics& statistics) {
    const auto rows = statistics.rows();
    // The width covers the others count as well, so every count lines up on the right. With counts
    // 120 and 7, the width is 3, giving "  120  ..." and "    7  ...".
    std::size_t width = std::to_string(statistics.others()).size();
    for (const auto& row : rows) width = std::max(width, std::to_string(row.count).size());
    const auto append_count = [&](std::uint64_t count) {
        const auto digits = std::to_string(count);
        out.append(2 + width - digits.size(), ' ').append(digits).append("  ");
    };
    for (const auto& row : rows) {
        append_count(row.count);
        out.append(kind_label(*row.kind)).append("\n");
    }
    if (statistics.others() > 0) {
        append_count(statistics.others());
        out.append("other kinds\n");
    }
}

json::Json statistics_json(const Statistics& statistics) {
    json::Json rows = json::Json::array();
    for (const auto& row : statistics.rows()) {
        json::Json line = {{"count", row.count}, {"rule", rules()[row.kind->rule].id}, {"message", row.kind->message}};
        // The pointer is added only for a placed kind, and an empty pointer stands for the whole
        // document.
        if (row.kind->placed) line["pointer"] = row.kind->pointer;
        rows.push_back(std::move(line));
    }
    if (statistics.others() > 0) rows.push_back({{"count", statistics.others()}, {"other", true}});
    return rows;
}

}  // namespace morva::lint
