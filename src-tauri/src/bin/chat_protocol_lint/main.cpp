// chat_protocol_lint: reports the chat protocol events that the reader refuses in NDJSON files.
#include <iostream>

#include "bin/chat_protocol_lint/lint.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return morva::lint::run_lint(args, std::cin, std::cout, std::cerr);
}
