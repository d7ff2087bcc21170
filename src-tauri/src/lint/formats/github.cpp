// --format github: a GitHub Actions workflow command for each entry, which annotates the file's line,
// "::error file=<file>,line=<n>,col=<c>,title=<rule>::<message> (at <pointer>: <reason>; ...)", then the summary as a
// "::notice::" and the statistics as text.
#include "lint/formats/formats.hpp"
#include "lint/rules.hpp"
#include "lint/safe_text.hpp"

namespace morva::lint {
namespace {

class GithubFormat final : public ReportFormat {
public:
    Needs needs() const override { return {.location = true}; }

    void append_entry(std::string& out, const Entry& entry) const override {
        std::string safe;
        append_escaped(safe, entry.file);
        out.append("::error file=");
        append_command_text(out, safe, true);
        out.append(",line=").append(std::to_string(entry.line));
        if (entry.location) out.append(",col=").append(std::to_string(entry.location->column));
        out.append(",title=").append(rule_of(entry.refusal.code).id).append("::");
        safe.clear();
        append_described(safe, entry.refusal);
        append_command_text(out, safe, false);
        out += '\n';
    }

    void end(std::string& out, const Ending& ending) override {
        out.append("::notice::").append(summary_text(ending)).append("\n");
        if (ending.statistics) append_statistics_text(out, *ending.statistics);
    }
};

}  // namespace

std::unique_ptr<ReportFormat> make_github_format(const FormatSettings&) { return std::make_unique<GithubFormat>(); }

}  // namespace morva::lint
