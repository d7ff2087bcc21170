#include "lint/report.hpp"

#include <algorithm>
#include <string>

#include "json/json.hpp"
#include "lint/safe_text.hpp"
#include "lint/statistics.hpp"

namespace morva::lint {

std::uint64_t& Tally::of(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::SyncResult: return sync_results;
        case DocumentKind::SyncRequest: return sync_requests;
        case DocumentKind::Event: break;
    }
    return events;
}

Tally& Tally::operator+=(const Tally& other) {
    events += other.events;
    sync_results += other.sync_results;
    sync_requests += other.sync_requests;
    refused += other.refused;
    return *this;
}

void append_described(std::string& out, const Refusal& refusal) {
    append_escaped(out, refusal.message);
    if (!refusal.placed && refusal.reason.empty() && refusal.hint.empty()) return;
    out.append(" (");
    if (refusal.placed) append_escaped(out.append(refusal.pointer.empty() ? "at the root" : "at "), refusal.pointer);
    if (!refusal.reason.empty()) append_escaped(out.append(refusal.placed ? ": " : ""), refusal.reason);
    if (!refusal.hint.empty()) {
        const bool first = !refusal.placed && refusal.reason.empty();
        append_escaped(out.append(first ? "did you mean `" : "; did you mean `"), refusal.hint);
        out.append("`?");
    }
    out.append(")");
}

namespace {

struct Counted {
    DocumentKind kind;
    std::string_view text_name;  // plural
    std::string_view json_name;
};

constexpr Counted kCounted[] = {
    {DocumentKind::Event, "events", "events"},
    {DocumentKind::SyncResult, "sync results", "syncResults"},
    {DocumentKind::SyncRequest, "sync requests", "syncRequests"},
};

bool counted(const Counted& counted, KindToCheck kind) { return !kind || *kind == counted.kind; }

}  // namespace

std::string summary_text(const Tally& tally, KindToCheck kind) {
    std::string text;
    for (const auto& each : kCounted) {
        if (!counted(each, kind)) continue;
        text.append(std::to_string(tally.of(each.kind))).append(" ").append(each.text_name).append(", ");
    }
    return text + std::to_string(tally.refused) + " refused";
}

json::Json summary_json(const Tally& tally, KindToCheck kind) {
    json::Json object = json::Json::object();
    for (const auto& each : kCounted) {
        if (counted(each, kind)) object[std::string(each.json_name)] = tally.of(each.kind);
    }
    object["refused"] = tally.refused;
    return object;
}

void append_statistics_text(std::string& out, const Statistics& statistics) {
    const auto rows = statistics.rows();
    std::size_t width = std::to_string(statistics.others()).size();
    for (const auto& row : rows) width = std::max(width, std::to_string(row.count).size());
    const auto append_count = [&](std::uint64_t count) {
        const auto digits = std::to_string(count);
        out.append(2 + width - digits.size(), ' ').append(digits).append("  ");
    };
    for (const auto& row : rows) {
        append_count(row.count);
        append_escaped(out, row.kind->message);
        const std::string_view at = row.kind->pointer.empty() ? " (at the root" : " (at ";
        if (row.kind->placed) append_escaped(out.append(at), row.kind->pointer);
        out.append(row.kind->placed ? ")\n" : "\n");
    }
    if (statistics.others() > 0) {
        append_count(statistics.others());
        out.append("other kinds\n");
    }
}

json::Json statistics_json(const Statistics& statistics) {
    json::Json rows = json::Json::array();
    for (const auto& row : statistics.rows()) {
        json::Json line = {{"count", row.count}, {"message", row.kind->message}};
        if (row.kind->placed) line["pointer"] = row.kind->pointer;
        rows.push_back(std::move(line));
    }
    if (statistics.others() > 0) rows.push_back({{"count", statistics.others()}, {"other", true}});
    return rows;
}

}  // namespace morva::lint
