// --format sarif: one SARIF 2.1.0 log for the whole run, streamed: the tool and its rules first, then a result
// for each entry as it comes, one a line, then the summary and the statistics as the run's properties.
#include "json/json.hpp"
#include "lint/formats/formats.hpp"
#include "lint/rules.hpp"
#include "lint/safe_text.hpp"
#include "lint/statistics.hpp"
#include "platform/platform.hpp"

namespace morva::lint {
namespace {

json::Json driver() {
    json::Json rules = json::Json::array();
    for (const auto& rule : lint::rules()) {
        rules.push_back({{"id", rule.id},
                         {"shortDescription", {{"text", rule.description}}},
                         {"defaultConfiguration", {{"level", "error"}}}});
    }
    return {{"name", "chat_protocol_lint"}, {"version", LINT_VERSION}, {"rules", std::move(rules)}};
}

class SarifFormat final : public ReportFormat {
public:
    Needs needs() const override { return {.location = true, .entries_in_order = true}; }

    void begin(std::string& out) override {
        out.append(R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0","runs":[{"tool":)")
            .append(json::one_line({{"driver", driver()}}))
            .append(R"(,"columnKind":"unicodeCodePoints","results":[)")
            .append("\n");
    }

    // ",{result}\n": the comma that the first result goes without is dropped in order, by print_entry.
    void append_entry(std::string& out, const Entry& entry) const override {
        const std::size_t rule = rule_index(entry.refusal.message);
        std::string text;
        append_described(text, entry.refusal);
        json::Json region = {{"startLine", entry.line}};
        if (entry.location) {
            region["startColumn"] = entry.location->column;
            region["endColumn"] = entry.location->end;
        }
        const json::Json physical = {{"artifactLocation", {{"uri", platform::file_uri_reference(entry.file)}}}, {"region", region}};
        out += ',';
        append_json_line(out, {{"ruleId", rules()[rule].id},
                               {"ruleIndex", rule},
                               {"kind", "fail"},
                               {"level", "error"},
                               {"message", {{"text", text}}},
                               {"locations", json::Json::array({{{"physicalLocation", physical}}})}});
    }

    void print_entry(std::string& out, std::string_view report, std::string_view, std::uint64_t) override {
        out.append(first_ ? report.substr(1) : report);
        first_ = false;
    }

    void end(std::string& out, const Ending& ending) override {
        json::Json properties = {{"summary", summary_json(ending.tally, ending.kind)}};
        if (ending.statistics) properties["statistics"] = statistics_json(*ending.statistics);
        out.append(R"(],"properties":)");
        append_json_line(out, properties);
        out.pop_back();
        out.append("}]}\n");
    }

private:
    bool first_ = true;  // no result printed yet
};

}  // namespace

std::unique_ptr<ReportFormat> make_sarif_format() { return std::make_unique<SarifFormat>(); }

}  // namespace morva::lint
