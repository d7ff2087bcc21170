// --format json: an object a line, {"file","line","column","kind","rule","message","pointer","reason","hint"},
// each of column, pointer, reason and hint only when there is one (the whole document's pointer is ""), the kind
// "refused" or "incoherent" and the rule's id as SARIF names it; then each note about an input,
// {"file","line","kind":"note","message"}, the summary's counts and the statistics' lines.
#include "json/json.hpp"
#include "lint/formats/formats.hpp"
#include "lint/rules.hpp"
#include "text/safe_text.hpp"

namespace morva::lint {
namespace {

class JsonFormat final : public ReportFormat {
public:
    Needs needs() const override { return {.location = true}; }

    void append_entry(std::string& out, const Entry& entry) const override {
        const Refusal& refusal = entry.refusal;
        json::Json report = {{"file", entry.file},
                             {"line", entry.line},
                             {"kind", entry.finding ? "incoherent" : "refused"},
                             {"rule", rule_of(refusal.code).id},
                             {"message", refusal.message}};
        if (refusal.placed) report["pointer"] = refusal.pointer;
        if (entry.location) report["column"] = entry.location->column;
        if (!refusal.reason.empty()) report["reason"] = refusal.reason;
        if (!refusal.hint.empty()) report["hint"] = refusal.hint;
        if (!refusal.misspelt.empty()) report["misspelt"] = refusal.misspelt;
        // Names are any bytes: invalid UTF-8 is shown as U+FFFD rather than refused.
        text::append_json_line(out, report);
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
