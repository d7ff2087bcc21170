#include "lint/report.hpp"

#include <algorithm>
#include <cstdio>

#include "json/json.hpp"

namespace morva::lint {
void append_escaped(std::string& out, std::string_view text) {
    const auto is_control = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
    for (auto at = text.begin(); at != text.end();) {
        const auto control = std::find_if(at, text.end(), is_control);
        out.append(at, control);
        if (control == text.end()) break;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*control));
        out += escaped;
        at = control + 1;
    }
}

void append_report(std::string& out, Format format, std::string_view name, std::uint64_t number,
                   const Refusal& refusal) {
    if (format == Format::Json) {
        json::Json report = {{"file", name}, {"line", number}, {"message", refusal.message}};
        if (refusal.placed) report["pointer"] = refusal.pointer;
        // Names are any bytes: invalid UTF-8 is shown as U+FFFD rather than refused.
        out.append(json::one_line(report)).append("\n");
        return;
    }
    append_escaped(out, name);
    out.append(":").append(std::to_string(number)).append(": ");
    append_escaped(out, refusal.message);
    if (refusal.placed) {
        out.append(" (at ");
        if (refusal.pointer.empty()) out.append("the root");
        append_escaped(out, refusal.pointer);
        out.append(")");
    }
    out += '\n';
}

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

}  // namespace

std::string summary(Format format, const Tally& tally, KindToCheck kind) {
    json::Json object = json::Json::object();
    std::string text;
    for (const auto& counted : kCounted) {
        if (kind && *kind != counted.kind) continue;
        const auto count = tally.of(counted.kind);
        object[std::string(counted.json_name)] = count;
        text.append(std::to_string(count)).append(" ").append(counted.text_name).append(", ");
    }
    object["refused"] = tally.refused;
    if (format == Format::Json) return json::one_line(object) + "\n";
    return text + std::to_string(tally.refused) + " refused\n";
}

}  // namespace morva::lint
