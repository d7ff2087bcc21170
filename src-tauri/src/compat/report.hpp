// chat_protocol_compat's reports: text, JSON lines, a SARIF log or GitHub workflow annotations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compat/compare.hpp"

namespace morva::compat {

// A place of a finding in a schema document.
struct Location {
    std::string file, pointer;
    std::uint64_t line = 1, column = 1;
    std::size_t document = 0;  // the file's index, for the order of findings
};

// One change, with every place that shows it (the first is where it is reported).
struct Reported {
    Finding finding;
    std::vector<Location> locations;
    std::string witness_file;  // the document of the place whose witness is shown
    bool failing = false;  // counts towards exit status 1
    bool information = false;  // the version changed: said, never failing
};

struct Summary {
    json::Json old_version, new_version;
    int status = 0;
};

// "1 change", "2 changes".
std::string counted(std::size_t count, std::string_view noun);

enum class Format { text, json, sarif, github };

// The format of that name, or false.
bool find_format(std::string_view name, Format& format);

std::string report(Format format, const std::vector<Reported>& findings, const Summary& summary);

// The line and column (in characters, from 1) of the place that the pointer names in a JSON text.
void line_and_column(std::string_view text, std::string_view pointer, std::uint64_t& line, std::uint64_t& column);

}  // namespace morva::compat
