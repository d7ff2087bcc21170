/*
 * Keeps the report formats in one constant table, each row holding the name given to --format, a
 * line of usage text and the function that makes the format from the settings. formats() hands out
 * the whole table, find_format looks a row up by exact name, and format_names joins the names for
 * messages, so the table's order is the order users see and its first row is the default.
 */
#include "lint/formats/formats.hpp"

#include <algorithm>

namespace morva::lint {
namespace {

// Order matters: formats() and format_names list the rows as written and the first is the default,
// so a new format belongs after text unless it is to become the default.
constexpr FormatChoice kFormats[] = {
    {"text", "the default: \"<file>:<line>:<column>: <message>\" for each refused line, then the summary",
     make_text_format},
    {"json", "one JSON object a line: {\"file\",\"line\",\"column\",\"kind\",\"rule\",\"message\","
             "\"pointer\",\"reason\",\"hint\"} for each refused line, then the summary's counts",
     make_json_format},
    {"sarif", "one SARIF 2.1.0 log: a result for each refused line, with its rule and place", make_sarif_format},
    {"github", "a GitHub Actions \"::error\" command for each refused line, then the summary as a "
               "\"::notice\"",
     make_github_format},
    {"html", "one self-contained page: the refused lines with their JSON, the summary, the statistics "
             "as a chart, and a timeline of the runs",
     make_html_format},
};

}  // namespace

// A view of the static table, valid for the whole run, so callers keep no copy of the rows.
std::span<const FormatChoice> formats() { return kFormats; }

const FormatChoice* find_format(std::string_view name) {
    // A linear search by exact, case-sensitive name over the five rows.
    const auto found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                    [&](const FormatChoice& format) { return format.name == name; });
    return found == std::end(kFormats) ? nullptr : found;
}

std::string format_names(std::string_view separator, std::string_view last_separator) {
    std::string names;
    for (const auto& format : kFormats) {
        // Only the final name gets last_separator, and only when one was given. With (", ", " or
        // ") the result is "text, json, sarif, github or html"; with ("|") it is
        // "text|json|sarif|github|html".
        const bool last = &format == std::end(kFormats) - 1 && !last_separator.empty();
        // The first name gets no separator, which the empty result detects.
        names.append(names.empty() ? "" : last ? last_separator : separator).append(format.name);
    }
    return names;
}

}  // namespace morva::lint
