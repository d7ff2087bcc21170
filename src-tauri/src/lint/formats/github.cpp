// --format github: a GitHub Actions workflow command for each entry, which annotates the file's line,
// "::error file=<file>,line=<n>,col=<c>,title=<rule>::<message> (at <pointer>: <reason>; ...)", then each note about
// an input as a "::notice file=<file>,line=<n>,title=note::", the summary as a "::notice::" and the statistics as
// text.
#include "lint/formats/formats.hpp"
#include "lint/rules.hpp"
#include "text/safe_text.hpp"

namespace morva::lint {
namespace {

// "file=<file>,line=<n>", the file as safe text.
void append_file_and_line(std::string& out, std::string_view file, std::uint64_t line) {
    std::string safe;
    text::append_escaped(safe, file);
    out.append("file=");
    text::append_command_text(out, safe, true);
    out.append(",line=").append(std::to_string(line));
}

class GithubFormat final : public ReportFormat {
public:
    Needs needs() const override { return {.location = true}; }

    void append_entry(std::string& out, const Entry& entry) const override {
        out.append("::error ");
        append_file_and_line(out, entry.file, entry.line);
        if (entry.location) out.append(",col=").append(std::to_string(entry.location->column));
        out.append(",title=").append(rule_of(entry.refusal.code).id);
        if (entry.input) out.append(" (input ").append(std::to_string(entry.input)).append(")");
        out.append("::");
        std::string safe;
        append_described(safe, entry.refusal);
        text::append_command_text(out, safe, false);
        out += '\n';
    }

    void end(std::string& out, const Ending& ending) override {
        for (const auto& note : ending.notes) {
            out.append("::notice ");
            append_file_and_line(out, note.file, note.line);
            out.append(",title=note::");
            text::append_command_text(out, note.text, false);
            out += '\n';
        }
        out.append("::notice::").append(summary_text(ending)).append("\n");
        if (ending.statistics) append_statistics_text(out, *ending.statistics);
    }
};

}  // namespace

std::unique_ptr<ReportFormat> make_github_format(const FormatSettings&) { return std::make_unique<GithubFormat>(); }

}  // namespace morva::lint
