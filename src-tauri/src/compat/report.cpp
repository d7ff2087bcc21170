/*
 * Turns the comparison's findings into one of four reports, and finds the line and column of a
 * place in a document. report() picks one appender per Format. Each appender walks the Reported
 * list in the order it is given, treats the first Location as the place that is reported, and ends
 * with the line built by summary_text. Text and GitHub output pass the file and message through
 * lint's escaping, and GitHub output also through its command-text escaping. JSON lines and SARIF
 * carry every place and every wire, and SARIF takes each result's ruleIndex from the rule's
 * position in kRules.
 */
#include "compat/report.hpp"

#include <algorithm>
#include <array>

#include "lint/locate.hpp"
#include "lint/safe_text.hpp"
#include "platform/platform.hpp"

namespace morva::compat {
namespace {

using json::Json;

// A rule id paired with the short description that SARIF lists for it under the driver's rules.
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
    {"default-changed", "A member's default changed: both versions accept the same documents, but read one that leaves the member out differently."},
    {"version-changed", "The protocol version changed: each version refuses the other's documents."},
    {"version-not-bumped", "The wire changed under the same protocol version."},
}};

// A linear search of kRules by id. The position it finds becomes a SARIF result's ruleIndex, so
// moving an entry in kRules changes the index of every result that names that rule.
std::size_t rule_index(std::string_view id) {
    const auto found = std::find_if(kRules.begin(), kRules.end(), [&](const RuleText& rule) { return rule.id == id; });
    return static_cast<std::size_t>(found - kRules.begin());
}

// The places on the wire named in a line of text; the JSON and SARIF reports list them all.
constexpr std::size_t kWiresShown = 3;

// The message with the places on the wire that reach it.
std::string described(const Finding& finding) {
    // Worked example: with wires {a, b, c, d, e}, the text becomes "message (at a; b; c; and 2
    // more places)". One wire gives "message (at a)", and no wires leave the message as it is.
    std::string text = finding.message;
    const std::size_t shown = std::min(finding.wires.size(), kWiresShown);
    for (std::size_t i = 0; i < shown; ++i) text += (i == 0 ? " (at " : "; ") + finding.wires[i];
    if (finding.wires.size() > shown) text += "; and " + counted(finding.wires.size() - shown, "more place");
    if (!finding.wires.empty()) text += ')';
    return text;
}

// Only old_version is named "old"; every other side is reported as "new".
std::string_view side_name(Side side) { return side == Side::old_version ? "old" : "new"; }

// The counts are indexed by the direction's enum value, printed as backward, forward, both and
// meaning. Example: two backward findings and one meaning finding, from version 3 to 4, give "3
// changes on the wire (2 backward, 0 forward, 0 both, 1 meaning); protocol version 3 -> 4".
std::string summary_text(const std::vector<Reported>& findings, const Summary& summary) {
    std::array<std::size_t, 4> counts{};
    std::size_t unproven = 0;
    for (const auto& reported : findings) {
        // The version's own findings say what the changes mean, not another change.
        if (reported.finding.rule.starts_with("version-")) continue;
        ++counts[static_cast<std::size_t>(reported.finding.direction)];
        unproven += reported.finding.unproven;
    }
    std::string text = counted(counts[0] + counts[1] + counts[2] + counts[3], "change") + " on the wire (" +
                       std::to_string(counts[0]) + " backward, " + std::to_string(counts[1]) + " forward, " +
                       std::to_string(counts[2]) + " both, " + std::to_string(counts[3]) + " meaning)";
    // A change of the wire that the guard could not prove with a document is its own fault: said, never hidden.
    if (unproven > 0) text += ", " + std::to_string(unproven) + " without a proven witness";
    // The versions are written as JSON text, so a string version appears in quotes. The arrow and
    // the new version are added only when the two versions differ.
    text += "; protocol version " + summary.old_version.dump();
    if (summary.new_version != summary.old_version) text += " -> " + summary.new_version.dump();
    return text;
}

Json location_json(const Location& location) {
    return {{"file", location.file}, {"line", location.line}, {"column", location.column}, {"pointer", location.pointer}};
}

// Precondition: locations is not empty. The first place is copied into the top-level file, line,
// column and pointer fields, and "places" lists every place. "wire" is the first wire or an empty
// string. The three witness fields are null when there is no witness.
Json finding_json(const Reported& reported) {
    const Finding& finding = reported.finding;
    const Location& first = reported.locations.front();
    Json places = Json::array();
    for (const auto& location : reported.locations) places.push_back(location_json(location));
    return {{"rule", finding.rule},
            {"direction", direction_name(finding.direction)},
            {"file", first.file},
            {"line", first.line},
            {"column", first.column},
            {"pointer", first.pointer},
            {"places", std::move(places)},
            {"wire", finding.wires.empty() ? "" : finding.wires.front()},
            {"wires", finding.wires},
            {"message", finding.message},
            {"witness", finding.witness.value_or(nullptr)},
            {"acceptedBy", finding.witness ? Json(side_name(finding.accepted_by)) : Json(nullptr)},
            {"witnessFile", finding.witness ? Json(reported.witness_file) : Json(nullptr)},
            {"unproven", finding.unproven}};
}

// Information findings are notes whatever their failing flag. Otherwise failing findings are
// errors and the rest warnings.
std::string_view level(const Reported& reported) {
    if (reported.information) return "note";
    return reported.failing ? "error" : "warning";
}

// Each finding is one line, "file:line:column: rule [direction] message". The file and the message
// are escaped, and the rule and direction are written as they are.
void append_text(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    for (const auto& reported : findings) {
        const Location& first = reported.locations.front();
        lint::append_escaped(out, first.file);
        out.append(":").append(std::to_string(first.line)).append(":");
        out.append(std::to_string(first.column)).append(": ");
        out.append(reported.finding.rule).append(" [").append(direction_name(reported.finding.direction)).append("] ");
        lint::append_escaped(out, described(reported.finding));
        out += '\n';
    }
    out.append(summary_text(findings, summary)).append("\n");
}

// One JSON object per finding, each on its own line, then a last line holding the summary with the
// exit status.
void append_json(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    for (const auto& reported : findings) lint::append_json_line(out, finding_json(reported));
    lint::append_json_line(out, {{"summary",
                                  {{"findings", findings.size()},
                                   {"text", summary_text(findings, summary)},
                                   {"oldVersion", summary.old_version},
                                   {"newVersion", summary.new_version},
                                   {"status", summary.status}}}});
}

// The rules array always lists all of kRules, whatever rules the findings use, so that each
// ruleIndex points into it.
void append_sarif(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    Json rules = Json::array();
    for (const auto& rule : kRules) rules.push_back({{"id", rule.id}, {"shortDescription", {{"text", rule.description}}}});
    Json results = Json::array();
    for (const auto& reported : findings) {
        const Finding& finding = reported.finding;
        Json properties = {{"direction", direction_name(finding.direction)}, {"pointer", finding.pointer},
                           {"wires", finding.wires}};
        // The witness properties appear only when there is a witness, which keeps "acceptedBy"
        // from naming a side for nothing.
        if (finding.witness) {
            properties["witness"] = *finding.witness;
            properties["acceptedBy"] = side_name(finding.accepted_by);
            properties["witnessFile"] = reported.witness_file;
        }
        // The file becomes a URI reference through the platform layer. The line and column are
        // counted in code points, which matches the run's columnKind.
        const auto physical = [](const Location& location) {
            const Json region = {{"startLine", location.line}, {"startColumn", location.column}};
            return Json{{"physicalLocation",
                         {{"artifactLocation", {{"uri", platform::file_uri_reference(location.file)}}},
                          {"region", region}}}};
        };
        // Places after the first become relatedLocations, each with an id equal to its position in
        // locations, starting at 1.
        Json related = Json::array();
        for (std::size_t i = 1; i < reported.locations.size(); ++i) {
            Json location = physical(reported.locations[i]);
            location["id"] = i;
            related.push_back(std::move(location));
        }
        Json result = {{"ruleId", finding.rule},
                       {"ruleIndex", rule_index(finding.rule)},
                       {"level", level(reported)},
                       {"message", {{"text", described(finding)}}},
                       {"locations", Json::array({physical(reported.locations.front())})},
                       {"properties", std::move(properties)}};
        if (!related.empty()) result["relatedLocations"] = std::move(related);
        results.push_back(std::move(result));
    }
    const Json driver = {{"name", "chat_protocol_compat"}, {"version", COMPAT_VERSION}, {"rules", std::move(rules)}};
    const Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                      {"version", "2.1.0"},
                      {"runs",
                       {{{"tool", {{"driver", driver}}},
                         {"columnKind", "unicodeCodePoints"},
                         {"results", std::move(results)},
                         {"properties", {{"summary", summary_text(findings, summary)}}}}}}};
    // The whole log is written as a single JSON line.
    lint::append_json_line(out, log);
}

// The file is escaped first and then escaped again as a command property. The message is escaped
// as command data, so commas and colons in a file name cannot end the property early.
void append_github(std::string& out, const std::vector<Reported>& findings, const Summary& summary) {
    for (const auto& reported : findings) {
        const Location& first = reported.locations.front();
        std::string safe;
        lint::append_escaped(safe, first.file);
        // Workflow commands have "notice" rather than "note", so that level is renamed here;
        // "error" and "warning" pass through unchanged.
        out.append("::").append(level(reported) == "note" ? "notice" : level(reported)).append(" file=");
        lint::append_command_text(out, safe, true);
        out.append(",line=").append(std::to_string(first.line));
        out.append(",col=").append(std::to_string(first.column));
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

// Adds an "s" for every count except 1, so 0 gives "0 changes".
std::string counted(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Matches the name exactly and with case. On false, format keeps whatever value it had.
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

// With no findings, the output still ends in the summary line or the SARIF log.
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
