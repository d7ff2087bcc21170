// --format json: an object a line, {"file","line","column","kind","rule","message","pointer","reason","hint"},
// each of column, pointer, reason and hint only when there is one (the whole document's pointer is ""), the kind
// "refused" or "incoherent" and the rule's id as SARIF names it, and "input" (its input's place among the inputs)
// only when another input has the same name; then each note about an input,
// {"file","line","kind":"note","message"}, the summary's counts and the statistics' lines.
#include "json/json.hpp"
#include "lint/formats/formats.hpp"
#include "lint/rules.hpp"
#include "text/safe_text.hpp"

namespace morva::lint {
namespace {

// ,"name":"value", the value as append_json_line writes it: names are any bytes, and invalid UTF-8 is shown as
// U+FFFD rather than refused.
void append_member(std::string& out, std::string_view name, std::string_view value) {
    out.append(",\"").append(name).append("\":");
    text::append_json_string(out, value);
}

class JsonFormat final : public ReportFormat {
public:
    Needs needs() const override { return {.location = true}; }

    // Written directly, members in the key order that the summary's writer uses too.
    void append_entry(std::string& out, const Entry& entry) const override {
        const Refusal& refusal = entry.refusal;
        out += '{';
        if (entry.location) out.append(R"("column":)").append(std::to_string(entry.location->column)).append(",");
        out.append(R"("file":)");
        text::append_json_string(out, entry.file);
        if (!refusal.hint.empty()) append_member(out, "hint", refusal.hint);
        if (entry.input) out.append(R"(,"input":)").append(std::to_string(entry.input));
        out.append(entry.finding ? R"(,"kind":"incoherent")" : R"(,"kind":"refused")");
        out.append(R"(,"line":)").append(std::to_string(entry.line));
        append_member(out, "message", refusal.message);
        if (!refusal.misspelt.empty()) append_member(out, "misspelt", refusal.misspelt);
        if (refusal.placed) append_member(out, "pointer", refusal.pointer);
        if (!refusal.reason.empty()) append_member(out, "reason", refusal.reason);
        append_member(out, "rule", rule_of(refusal.code).id);
        out.append("}\n");
    }

    void end(std::string& out, const Ending& ending) override {
        for (const auto& note : ending.notes) {
            text::append_json_line(out, {{"file", note.file}, {"line", note.line}, {"kind", "note"}, {"message", note.text}});
        }
        out.append(json::one_line(summary_json(ending))).append("\n");
        if (!ending.statistics) return;
        for (const auto& row : statistics_json(*ending.statistics)) text::append_json_line(out, row);
    }
};

}  // namespace

std::unique_ptr<ReportFormat> make_json_format(const FormatSettings&) { return std::make_unique<JsonFormat>(); }

}  // namespace morva::lint
