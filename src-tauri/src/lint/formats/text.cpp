// --format text: "<file>:<line>: <message> (at <pointer>: <reason>; did you mean `<hint>`?)", as safe text.
#include "lint/formats/formats.hpp"
#include "lint/safe_text.hpp"

namespace morva::lint {
namespace {

class TextFormat final : public ReportFormat {
public:
    void append_entry(std::string& out, const Entry& entry) const override {
        append_escaped(out, entry.file);
        out.append(":").append(std::to_string(entry.line)).append(": ");
        append_described(out, entry.refusal);
        out += '\n';
    }

    void end(std::string& out, const Ending& ending) override {
        out.append(summary_text(ending)).append("\n");
        if (ending.statistics) append_statistics_text(out, *ending.statistics);
    }
};

}  // namespace

std::unique_ptr<ReportFormat> make_text_format() { return std::make_unique<TextFormat>(); }

}  // namespace morva::lint
