#include "lint/report.hpp"

#include <algorithm>
#include <cstdio>

#include "json/json.hpp"

namespace morva::lint {
void append_escaped(std::string& out, std::string_view text) {
    const auto is_control = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
    for (auto at = text.begin(); at != text.end();) {
        const auto control = std::find_if(at, text.end(), is_control);
        out.append(at, control);
        if (control == text.end()) break;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*control));
        out += escaped;
        at = control + 1;
    }
}

void append_report(std::string& out, Format format, std::string_view name, std::uint64_t number,
                   const Refusal& refusal) {
    if (format == Format::Json) {
        json::Json report = {{"file", name}, {"line", number}, {"message", refusal.message}};
        if (!refusal.pointer.empty()) report["pointer"] = refusal.pointer;
        // Names are any bytes: invalid UTF-8 is shown as U+FFFD rather than refused.
        out.append(json::one_line(report)).append("\n");
        return;
    }
    append_escaped(out, name);
    out.append(":").append(std::to_string(number)).append(": ");
    append_escaped(out, refusal.message);
    if (!refusal.pointer.empty()) {
        out.append(" (at ");
        append_escaped(out, refusal.pointer);
        out.append(")");
    }
    out += '\n';
}

std::string summary(Format format, const Tally& tally) {
    if (format == Format::Json) return json::one_line({{"events", tally.events}, {"refused", tally.refused}}) + "\n";
    return std::to_string(tally.events) + " events, " + std::to_string(tally.refused) + " refused\n";
}

}  // namespace morva::lint
