// chat_protocol_lint: reports the chat protocol events that the reader refuses in NDJSON files.
#include <iostream>

#include "bin/chat_protocol_lint/lint.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    morva::platform::use_binary_standard_streams();
    std::ios::sync_with_stdio(false);
    auto args = morva::platform::arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());  // the program's name
    return morva::lint::run_lint(args, std::cin, std::cout, std::cerr);
}
