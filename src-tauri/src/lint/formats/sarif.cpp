// --format sarif: one SARIF 2.1.0 log for the whole run, streamed: the tool and its rules first, then a result
// for each entry as it comes, one a line, then the notes about the inputs as the invocation's notifications, and the
// summary and the statistics as the run's properties.
#include "json/json.hpp"
#include "lint/formats/formats.hpp"
#include "lint/rules.hpp"
#include "text/safe_text.hpp"
#include "lint/statistics.hpp"
#include "platform/platform.hpp"

namespace morva::lint {
namespace {

// Safe text (no control character, valid UTF-8) as the inside of a JSON string: only the quote and the
// backslash need escaping.
void append_json_string_content(std::string& out, std::string_view safe) {
    for (const char c : safe) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

json::Json driver() {
    json::Json rules = json::Json::array();
    for (const auto& rule : lint::rules()) {
        rules.push_back({{"id", rule.id},
                         {"shortDescription", {{"text", rule.description}}},
                         {"defaultConfiguration", {{"level", "error"}}}});
    }
    return {{"name", "chat_protocol_lint"}, {"version", LINT_VERSION}, {"rules", std::move(rules)}};
}

// The run's invocation, which says the notes about the inputs, each at its input's line.
json::Json invocation(std::span<const InputNote> notes) {
    json::Json notifications = json::Json::array();
    for (const auto& note : notes) {
        const json::Json place = {{"artifactLocation", {{"uri", platform::file_uri_reference(note.file)}}},
                                  {"region", {{"startLine", note.line}}}};
        notifications.push_back({{"level", "note"},
                                 {"message", {{"text", note.text}}},
                                 {"locations", json::Json::array({json::Json{{"physicalLocation", place}}})}});
    }
    return {{"executionSuccessful", true}, {"toolExecutionNotifications", std::move(notifications)}};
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

    // ",{result}\n": the comma that the first result goes without is dropped in order, by print_entry. Written
    // directly: each of its strings is safe text or ASCII already.
    void append_entry(std::string& out, const Entry& entry) const override {
        const std::size_t rule = rule_index(entry.refusal.code);
        out.append(R"(,{"ruleId":")").append(rules()[rule].id);
        out.append(R"(","ruleIndex":)").append(std::to_string(rule));
        out.append(R"(,"level":"error","message":{"text":")");
        std::string text;
        append_described(text, entry.refusal);
        append_json_string_content(out, text);
        out.append(R"("},"locations":[{"physicalLocation":{"artifactLocation":{"uri":")");
        append_json_string_content(out, platform::file_uri_reference(entry.file));
        out.append("\"");
        if (entry.input) out.append(R"(,"description":{"text":"input )").append(std::to_string(entry.input)).append("\"}");
        out.append(R"(},"region":{"startLine":)").append(std::to_string(entry.line));
        if (entry.location) {
            out.append(R"(,"startColumn":)").append(std::to_string(entry.location->column));
            out.append(R"(,"endColumn":)").append(std::to_string(entry.location->end));
        }
        out.append("}}}]}\n");
    }

    void print_entry(std::string& out, std::string_view report, std::string_view, std::uint64_t) override {
        out.append(first_ ? report.substr(1) : report);
        first_ = false;
    }

    void end(std::string& out, const Ending& ending) override {
        json::Json properties = {{"summary", summary_json(ending)}};
        if (ending.statistics) properties["statistics"] = statistics_json(*ending.statistics);
        out.append("]");
        if (!ending.notes.empty()) {
            out.append(R"(,"invocations":[)").append(json::one_line(invocation(ending.notes))).append("]");
        }
        out.append(R"(,"properties":)");
        text::append_json_line(out, properties);
        out.pop_back();
        out.append("}]}\n");
    }

private:
    bool first_ = true;  // no result printed yet
};

}  // namespace

std::unique_ptr<ReportFormat> make_sarif_format(const FormatSettings&) { return std::make_unique<SarifFormat>(); }

}  // namespace morva::lint
