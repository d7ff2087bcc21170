// chat_protocol_compat: which change between two versions of the chat schema documents breaks which side.
#include <exception>
#include <string>

#include "compat/compat.hpp"
#include "platform/platform.hpp"

namespace platform = morva::platform;

int main(int argc, char** argv) {
    try {
        platform::fail_writes_past_the_size_limit();
        platform::end_only_between_writes();
        auto args = platform::arguments(argc, argv);
        if (!args.empty()) args.erase(args.begin());  // the program's name
        std::string out, err;
        int status = morva::compat::run_compat(args, out, err);
        if (const auto error = platform::write_standard_output(out)) {
            err += "chat_protocol_compat: cannot write the report: " + error.message() + "\n";
            status = 2;
        }
        platform::write_standard_error(err);
        return status;
    } catch (const std::exception& error) {  // no memory, a JSON library's surprise: never an abort
        platform::write_standard_error(std::string("chat_protocol_compat: internal error: ") + error.what() + "\n");
    } catch (...) {
        platform::write_standard_error("chat_protocol_compat: internal error\n");
    }
    return 2;
}
