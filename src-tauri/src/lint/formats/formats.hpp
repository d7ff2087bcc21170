// The formats of chat_protocol_lint's reports, chosen by name with --format.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lint/report.hpp"

namespace morva::lint {

// How the reports are to look beyond their format.
struct FormatSettings {
    bool color = false;  // the text format's, on a terminal
};

struct FormatChoice {
    std::string_view name;
    std::string_view description;  // for the usage text
    std::unique_ptr<ReportFormat> (*make)(const FormatSettings&);
};

// Every format, the default first.
std::span<const FormatChoice> formats();

// The format of that name, or null.
const FormatChoice* find_format(std::string_view name);

// The formats' names in the table's order (the first is the default), "text|json|..." or, with a last
// separator, "text, json or ...".
std::string format_names(std::string_view separator, std::string_view last_separator = {});

// Each format, in its own file.
std::unique_ptr<ReportFormat> make_text_format(const FormatSettings&);
std::unique_ptr<ReportFormat> make_json_format(const FormatSettings&);
std::unique_ptr<ReportFormat> make_sarif_format(const FormatSettings&);
std::unique_ptr<ReportFormat> make_github_format(const FormatSettings&);
std::unique_ptr<ReportFormat> make_html_format(const FormatSettings&);

}  // namespace morva::lint
