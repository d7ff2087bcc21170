// The formats of chat_protocol_lint's reports, chosen by name with --format.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lint/report.hpp"

namespace morva::lint {

struct FormatChoice {
    std::string_view name;
    std::string_view description;  // for the usage text
    std::unique_ptr<ReportFormat> (*make)();
};

// The format of that name, or null.
const FormatChoice* find_format(std::string_view name);

// The formats' names in the table's order (the first is the default), "text|json|..." or, with a last
// separator, "text, json or ...".
std::string format_names(std::string_view separator, std::string_view last_separator = {});

// A line of the usage text for each format: "  --format <name>  <description>", the descriptions aligned at
// `column` and wrapped by the table itself.
std::string format_usage(std::size_t column);

// Each format, in its own file.
std::unique_ptr<ReportFormat> make_text_format();
std::unique_ptr<ReportFormat> make_json_format();
std::unique_ptr<ReportFormat> make_sarif_format();
std::unique_ptr<ReportFormat> make_github_format();
std::unique_ptr<ReportFormat> make_html_format();

}  // namespace morva::lint
