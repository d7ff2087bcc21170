// export_chat_protocol: writes the front end's generated protocol sources, or with --check verifies them.
#include <sstream>

#include "bin/export_chat_protocol/generator.hpp"
#include "platform/platform.hpp"

#ifndef BACKEND_DIR
#error "BACKEND_DIR must be defined at build time"
#endif

int main(int argc, char** argv) {
    namespace platform = morva::platform;
    try {
        platform::fail_writes_past_the_size_limit();
        // CMake writes the path with forward slashes; messages show it with the platform's own separators.
        const auto backend_dir = platform::path_from_utf8(BACKEND_DIR).make_preferred();
        // The run's message goes out through the platform layer, as bytes, when the run is over.
        std::ostringstream message;
        const int status =
            morva::generator::run_generator(platform::arguments(argc, argv), {.backend_dir = backend_dir}, message);
        static_cast<void>(platform::write_standard_error(message.str()));
        return status;
    } catch (...) {  // the run reports its own failures; this is the last line of defence against an abort
        static_cast<void>(platform::write_standard_error("export_chat_protocol: internal error\n"));
        return 101;
    }
}
