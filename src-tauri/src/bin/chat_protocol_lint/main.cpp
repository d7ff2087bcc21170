// chat_protocol_lint: reports the chat protocol events that the reader refuses in NDJSON files.
#include <exception>
#include <iostream>

#include "lint/lint.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    try {
        morva::platform::use_binary_standard_streams();
        std::ios::sync_with_stdio(false);
        auto args = morva::platform::arguments(argc, argv);
        if (!args.empty()) args.erase(args.begin());  // the program's name
        return morva::lint::run_lint(args, std::cin, std::cout, std::cerr);
    } catch (const std::exception& error) {  // no thread to start, no memory, a worker's failure: never an abort
        std::cout.flush();
        std::cerr << "chat_protocol_lint: internal error: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "chat_protocol_lint: internal error\n";
    }
    return 2;
}
