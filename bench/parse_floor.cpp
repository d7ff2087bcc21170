// The floor under chat_protocol_lint: the lint's own line reading, each line parsed by simdjson's DOM
// parser, nothing validated. No checker of these streams can be faster than this by much.
//
// usage: bench_parse_floor FILE
// Prints "<N> lines, <M> not JSON" (blank lines are skipped, as the lint skips them).
#include <simdjson.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "lint/line_reader.hpp"
#include "lint/line_check.hpp"

using morva::lint::LineReader;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_parse_floor FILE\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "bench_parse_floor: cannot open " << argv[1] << "\n";
        return 2;
    }
    simdjson::dom::parser parser;
    std::uint64_t lines = 0;
    std::uint64_t invalid = 0;
    try {
        LineReader reader(*file.rdbuf(), morva::lint::kMaxLineBytes);
        std::string line;
        for (LineReader::Line read; (read = reader.append_line(line)) != LineReader::Line::End; line.clear()) {
            if (read == LineReader::Line::Read && morva::lint::is_blank(line)) continue;
            ++lines;
            line.reserve(line.size() + simdjson::SIMDJSON_PADDING);  // parsed in place, not copied
            if (read == LineReader::Line::TooLong || parser.parse(line).error()) ++invalid;
        }
    } catch (const std::exception& error) {
        std::cerr << "bench_parse_floor: cannot read " << argv[1] << ": " << error.what() << "\n";
        return 2;
    }
    std::cout << lines << " lines, " << invalid << " not JSON\n";
    return 0;
}
