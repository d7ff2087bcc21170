// --format text: "<file>:<line>:<column>: <message> (at <pointer>: <reason>; did you mean `<hint>`?)", as safe
// text, the column where the place is known; with colour, the place in bold and the message in red (yellow for a
// finding of --coherence). The notes about the inputs go to standard error as they are found; after the summary,
// a note whose input had more than a few lines refused is said again, where it is seen.
#include "lint/formats/formats.hpp"
#include "text/safe_text.hpp"

namespace morva::lint {
namespace {

// More refused lines than fit on a screen with the note before them.
constexpr std::uint64_t kFewRefused = 3;

constexpr std::string_view kBold = "\x1b[1m", kRed = "\x1b[1;31m", kYellow = "\x1b[1;33m", kPlain = "\x1b[0m";

class TextFormat final : public ReportFormat {
public:
    explicit TextFormat(const FormatSettings& settings) : color_(settings.color) {}

    Needs needs() const override { return {.location = true}; }

    void append_entry(std::string& out, const Entry& entry) const override {
        if (color_) out.append(kBold);
        append_input_name(out, entry);
        out.append(":").append(std::to_string(entry.line));
        if (entry.location) out.append(":").append(std::to_string(entry.location->column));
        out.append(":");
        if (color_) out.append(kPlain);
        out.append(" ");
        if (color_) out.append(entry.finding ? kYellow : kRed);
        append_described(out, entry.refusal);
        if (color_) out.append(kPlain);
        out += '\n';
    }

    void end(std::string& out, const Ending& ending) override {
        out.append(summary_text(ending)).append("\n");
        if (ending.statistics) append_statistics_text(out, *ending.statistics);
        for (const auto& note : ending.notes) {
            if (note.refused > kFewRefused) out.append("note: ").append(note.text).append("\n");
        }
    }

private:
    bool color_;
};

}  // namespace

std::unique_ptr<ReportFormat> make_text_format(const FormatSettings& settings) {
    return std::make_unique<TextFormat>(settings);
}

}  // namespace morva::lint
