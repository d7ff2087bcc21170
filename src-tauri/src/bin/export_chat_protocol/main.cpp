// export_chat_protocol: writes the front end's generated protocol sources, or with --check verifies them.
#include <iostream>

#include "bin/export_chat_protocol/generator.hpp"
#include "platform/platform.hpp"

#ifndef BACKEND_DIR
#error "BACKEND_DIR must be defined at build time"
#endif

int main(int argc, char** argv) {
    try {
        namespace platform = morva::platform;
        // CMake writes the path with forward slashes; messages show it with the platform's own separators.
        const auto backend_dir = platform::path_from_utf8(BACKEND_DIR).make_preferred();
        return morva::generator::run_generator(platform::arguments(argc, argv), {.backend_dir = backend_dir},
                                               std::cerr);
    } catch (...) {  // the run reports its own failures; this is the last line of defence against an abort
        std::cerr << "export_chat_protocol: internal error\n";
        return 101;
    }
}
