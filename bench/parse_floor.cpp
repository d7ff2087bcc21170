// The floor under chat_protocol_lint: the lint's own line reading, each line parsed by simdjson's DOM
// parser, nothing validated. No checker of these streams can be faster than this by much.
//
// usage: bench_parse_floor FILE
// Prints "<N> lines, <M> not JSON" (blank lines are skipped, as the lint skips them).
#include <simdjson.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "lint/line_reader.hpp"
#include "lint/line_check.hpp"
#include "platform/platform.hpp"

using morva::lint::LineReader;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_parse_floor FILE\n";
        return 2;
    }
    morva::lint::InputSource file;
    if (const auto error = file.input.open(argv[1])) {
        std::cerr << "bench_parse_floor: cannot open " << argv[1] << ": " << error.message() << "\n";
        return 2;
    }
    simdjson::dom::parser parser;
    std::uint64_t lines = 0;
    std::uint64_t invalid = 0;
    LineReader reader(file, morva::lint::kMaxLineBytes);
    std::string line;
    using Line = LineReader::Line;
    for (Line read; (read = reader.append_line(line)) == Line::Read || read == Line::TooLong; line.clear()) {
        if (read == Line::Read && morva::lint::is_blank(line)) continue;
        ++lines;
        const std::size_t size = line.size();
        line.append(simdjson::SIMDJSON_PADDING, ' ');  // parsed in place, not copied
        const simdjson::padded_string_view padded(line.data(), size, line.size());
        if (read == Line::TooLong || parser.parse(padded).error()) ++invalid;
    }
    if (reader.error()) {
        std::cerr << "bench_parse_floor: cannot read " << argv[1] << ": " << reader.error().message() << "\n";
        return 2;
    }
    std::cout << lines << " lines, " << invalid << " not JSON\n";
    return 0;
}
