// export_chat_protocol: writes the front end's generated protocol sources, or with --check verifies them.
#include <iostream>

#include "bin/export_chat_protocol/generator.hpp"

#ifndef BACKEND_DIR
#error "BACKEND_DIR must be defined at build time"
#endif

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv, argv + argc);
        return morva::generator::run_generator(args, {.backend_dir = BACKEND_DIR}, std::cerr);
    } catch (...) {  // the run reports its own failures; this is the last line of defence against an abort
        std::cerr << "export_chat_protocol: internal error\n";
        return 101;
    }
}
