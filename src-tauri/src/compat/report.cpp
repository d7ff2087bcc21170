#include "compat/report.hpp"

#include <algorithm>
#include <array>

#include "lint/locate.hpp"
#include "lint/safe_text.hpp"
#include "platform/platform.hpp"

namespace morva::compat {
namespace {

using json::Json;

struct RuleText {
    std::string_view id, description;
};

// SARIF's rules, in an order that stays so that their indexes stay.
constexpr std::array<RuleText, 12> kRules = {{
    {"member-added", "A member was added to a closed object."},
    {"member-removed", "A member was removed from a closed object."},
    {"member-made-required", "A member that could be left out is now required."},
    {"member-made-optional", "A required member may now be left out."},
    {"member-made-nullable", "A value may now be null."},
    {"member-no-longer-nullable", "A value may no longer be null."},
    {"value-added", "An enumeration value, tag or variant was added."},
    {"value-removed", "An enumeration value, tag or variant was removed."},
    {"type-changed", "A value's type changed."},
    {"default-changed", "A member's default changed."},
    {"version-changed", "The protocol version changed: each version refuses the other's documents."},
    {"version-not-bumped", "The wire changed under the same protocol version."},
}};

std::size_t rule_index(std::string_view id) {
    const auto found = std::find_if(kRules.begin(), kRules.end(), [&](const RuleText& rule) { return rule.id == id; });
    return static_cast<std::size_t>(found - kRules.begin());
}

// The message with the places on the wire that reach it.
std::string described(const Finding& finding) {
    std::string text = finding.message;
    for (std::size_t i = 0; i < finding.wires.size(); ++i) text += (i == 0 ? " (at " : "; ") + finding.wires[i];
    if (!finding.wires.empty()) text += ')';
    return text;
}

std::string_view side_name(Side side) { return side == Side::old_version ? "old" : "new"; }

std::string summary_text(const std::vector<Reported>& findings, const Summary& summary) {
    std::array<std::size_t, 3> counts{};
    for (const auto& reported : findings) {
        // The version's own findings say what the changes mean, not another change.
        if (!reported.finding.rule.starts_with("version-")) ++counts[static_cast<std::size_t>(reported.finding.direction)];
    }
    std::string text = std::to_string(counts[0] + counts[1] + counts[2]) + " changes on the wire (" +
                       std::to_string(counts[0]) + " backward, " + std::to_string(counts[1]) + " forward, " +
                       std::to_string(counts[2]) + " both); protocol version " + summary.old_version.dump();
    if (summary.new_version != summary.old_version) text += " -> " + summary.new_version.dump();
    return text;
}

Json finding_json(const Reported& reported) {
    const Finding& finding = reported.finding;
    return {{"rule", finding.rule},
            {"direction", direction_name(finding.direction)},
            {"file", reported.file},
            {"line", reported.line},
            {"column", reported.column},
            {"pointer", finding.pointer},
            {"wire", finding.wires.empty() ? "" : finding.wires.front()},
            {"wires", finding.wires},
            {"message", finding.message},
            {"witness", finding.witness.value_or(nullptr)},
            {"acceptedBy", finding.witness ? Json(side_name(finding.accepted_by)) : Json(nullptr)}};
}

std::string_view level(const Reported& reported) {
    if (reported.information) return "note";
    return reported.failing ? "error" : "warning";
}

void append_text(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    for (const auto& reported : findings) {
        lint::append_escaped(out, reported.file);
        out.append(":").append(std::to_string(reported.line)).append(":");
        out.append(std::to_string(reported.column)).append(": ");
        out.append(reported.finding.rule).append(" [").append(direction_name(reported.finding.direction)).append("] ");
        lint::append_escaped(out, described(reported.finding));
        out += '\n';
    }
    out.append(summary_text(findings, summary)).append("\n");
}

void append_json(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    for (const auto& reported : findings) lint::append_json_line(out, finding_json(reported));
    lint::append_json_line(out, {{"summary",
                                  {{"findings", findings.size()},
                                   {"oldVersion", summary.old_version},
                                   {"newVersion", summary.new_version},
                                   {"status", summary.status}}}});
}

void append_sarif(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    Json rules = Json::array();
    for (const auto& rule : kRules) rules.push_back({{"id", rule.id}, {"shortDescription", {{"text", rule.description}}}});
    Json results = Json::array();
    for (const auto& reported : findings) {
        const Finding& finding = reported.finding;
        Json properties = {{"direction", direction_name(finding.direction)}, {"pointer", finding.pointer},
                           {"wires", finding.wires}};
        if (finding.witness) {
            properties["witness"] = *finding.witness;
            properties["acceptedBy"] = side_name(finding.accepted_by);
        }
        const Json region = {{"startLine", reported.line}, {"startColumn", reported.column}};
        results.push_back(
            {{"ruleId", finding.rule},
             {"ruleIndex", rule_index(finding.rule)},
             {"level", level(reported)},
             {"message", {{"text", described(finding)}}},
             {"locations",
              {{{"physicalLocation",
                 {{"artifactLocation", {{"uri", platform::file_uri_reference(reported.file)}}}, {"region", region}}}}}},
             {"properties", std::move(properties)}});
    }
    const Json driver = {{"name", "chat_protocol_compat"}, {"version", COMPAT_VERSION}, {"rules", std::move(rules)}};
    const Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                      {"version", "2.1.0"},
                      {"runs",
                       {{{"tool", {{"driver", driver}}},
                         {"columnKind", "unicodeCodePoints"},
                         {"results", std::move(results)},
                         {"properties", {{"summary", summary_text(findings, summary)}}}}}}};
    lint::append_json_line(out, log);
}

void append_github(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    for (const auto& reported : findings) {
        std::string safe;
        lint::append_escaped(safe, reported.file);
        out.append("::").append(level(reported) == "note" ? "notice" : level(reported)).append(" file=");
        lint::append_command_text(out, safe, true);
        out.append(",line=").append(std::to_string(reported.line));
        out.append(",col=").append(std::to_string(reported.column));
        out.append(",title=").append(reported.finding.rule).append("::[");
        out.append(direction_name(reported.finding.direction)).append("] ");
        safe.clear();
        lint::append_escaped(safe, described(reported.finding));
        lint::append_command_text(out, safe, false);
        out += '\n';
    }
    out.append("::notice::").append(summary_text(findings, summary)).append("\n");
}

}  // namespace

bool find_format(std::string_view name, Format& format) {
    constexpr std::array<std::pair<std::string_view, Format>, 4> kFormats = {
        {{"text", Format::text}, {"json", Format::json}, {"sarif", Format::sarif}, {"github", Format::github}}};
    for (const auto& [known, value] : kFormats) {
        if (known == name) {
            format = value;
            return true;
        }
    }
    return false;
}

std::string report(Format format, const std::vector<Reported>& findings, const Summary& summary) {
    std::string out;
    switch (format) {
        case Format::text: append_text(out, findings, summary); break;
        case Format::json: append_json(out, findings, summary); break;
        case Format::sarif: append_sarif(out, findings, summary); break;
        case Format::github: append_github(out, findings, summary); break;
    }
    return out;
}

void line_and_column(std::string_view text, std::string_view pointer, std::uint64_t& line, std::uint64_t& column) {
    const std::size_t offset = lint::place_in(text, pointer).begin;
    const std::string_view before = text.substr(0, offset);
    line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == before.npos ? 0 : before.rfind('\n') + 1;
    // Characters, counted by the bytes that start one.
    column = 1 + static_cast<std::uint64_t>(std::count_if(before.begin() + static_cast<std::ptrdiff_t>(line_start),
                                                          before.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace morva::compat
